#include "scene-editing/source_tree.hpp"

SourceTree::SourceTree(QWidget *parent) : QListView(parent) {}

void SourceTree::SetIconsVisible(bool visible)
{
    showIcons = visible;
    UpdateIcons();
}

void SourceTree::UpdateIcons()
{
    // The rows fetch their icons again when they are laid out anew.
    doItemsLayout();
    viewport()->update();
}
