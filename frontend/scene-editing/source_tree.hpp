#pragma once

#include <QListView>

// The source list of the sources dock: one row per scene item of the scene
// being edited, with optional source-type icons.
class SourceTree : public QListView
{
    Q_OBJECT

public:
    explicit SourceTree(QWidget *parent = nullptr);

    bool IconsVisible() const { return showIcons; }
    void SetIconsVisible(bool visible);
    void UpdateIcons();

private:
    bool showIcons = true;
};
