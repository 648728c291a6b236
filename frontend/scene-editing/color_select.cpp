/*
 * Sets up the preset colour grid from its generated designer form.
 */
#include "scene-editing/color_select.hpp"

#include "ui_color_select.h"

ColorSelect::ColorSelect(QWidget *parent) : QWidget(parent), ui(new Ui::ColorSelect)
{
    ui->setupUi(this);
}

ColorSelect::~ColorSelect() = default;
