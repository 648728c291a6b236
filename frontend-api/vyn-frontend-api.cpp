// The front-end plug-in API: exported functions that forward to the callbacks
// table the program installs.
