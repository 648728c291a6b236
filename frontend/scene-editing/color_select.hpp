#pragma once

// The grid of eight preset colour buttons inside the source list's colour
// sub-menu; the main window connects the buttons itself.

#include <QWidget>

#include <memory>

namespace Ui
{
class ColorSelect;
}

class ColorSelect : public QWidget
{
public:
    explicit ColorSelect(QWidget *parent = nullptr);
    ~ColorSelect() override;

private:
    std::unique_ptr<Ui::ColorSelect> ui;
};
