#pragma once

// How the program's process takes memory from the system.
//
// Frames, textures and staging buffers of a megabyte and more are mapped on
// their own, so freeing one gives its pages back. Left to itself the C
// library starts carving such blocks from the heap once the first one is
// freed; the small blocks a video reset or a profile switch keeps then pin
// the freed space, and the process would grow by about the canvas's frames
// at every reset, for as long as it runs.
void KeepLargeBlocksOutOfTheHeap();
