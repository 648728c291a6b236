// Colour tags of the source list's rows: the colour sub-menu of the source
// context menu and the choice applied to every selected row. The tag is kept
// in the scene item's private settings, so it travels with the collection.

#include "main-window/window_basic_main.hpp"

#include <QColorDialog>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QStyle>
#include <QWidgetAction>

#include "scene-editing/color_select.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace
{

// The presets are numbered 1 to 8 on the buttons. color-preset stores 0 for no tag, 1 for a custom
// colour and n+1 for preset n.
constexpr int PresetCount = 8;

// One rule per preset colour, matched on the buttons' "bgColor" property.
QString PresetStyleSheet()
{
    // Entry n-1 holds the colour of preset n.
    static const char *const colors[PresetCount] = {
        "rgba(255,68,68,33%)", "rgba(255,255,68,33%)", "rgba(68,255,68,33%)", "rgba(68,255,255,33%)",
        "rgba(68,68,255,33%)", "rgba(255,68,255,33%)", "rgba(68,68,68,33%)",  "rgba(255,255,255,33%)",
    };
    QString sheet;
    // For n = 3 this gives *[bgColor="3"]{background-color:rgba(68,255,68,33%);}.
    for (int n = 1; n <= PresetCount; n++)
        sheet += QString("*[bgColor=\"%1\"]{background-color:%2;}").arg(n).arg(colors[n - 1]);
    return sheet;
}

void Repolish(QWidget *widget)
{
    // Qt only re-applies property selectors such as [bgColor="3"] when the widget is polished
    // again, so it is unpolished and then polished.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// The colour string only carries meaning when preset is 1; the other callers store an empty
// string.
void StoreColorTag(vyn_sceneitem_t *item, int preset, const QString &color)
{
    VYNDataAutoRelease privData = vyn_sceneitem_get_private_settings(item);
    vyn_data_set_int(privData, "color-preset", preset);
    vyn_data_set_string(privData, "color", color.toUtf8().constData());
}

QPushButton *PresetButton(QWidget *select, int n)
{
    // This looks up preset1 to preset8 by object name and returns null when the chooser lacks that
    // button.
    return select->findChild<QPushButton *>(QString("preset%1").arg(n));
}

} // namespace

QMenu *VYNBasic::AddBackgroundColorMenu(QMenu *menu, QWidgetAction *widgetAction, ColorSelect *select,
                                        vyn_sceneitem_t *item)
{
    menu->setStyleSheet(PresetStyleSheet());

    VYNDataAutoRelease privData = vyn_sceneitem_get_private_settings(item);
    // An item that never had a tag reads as 0, which means no tag.
    vyn_data_set_default_int(privData, "color-preset", 0);
    int64_t preset = vyn_data_get_int(privData, "color-preset");

    QAction *clear = menu->addAction(QTStr("Clear"), this, &VYNBasic::ColorChange);
    clear->setCheckable(true);
    // Clear carries bgColor 0 and Custom carries 1. Preset 1's button also carries 1, so
    // ColorChange checks for a push button before it reads the value as Custom.
    clear->setProperty("bgColor", 0);
    clear->setChecked(preset == 0);

    QAction *custom = menu->addAction(QTStr("CustomColor"), this, &VYNBasic::ColorChange);
    custom->setCheckable(true);
    custom->setProperty("bgColor", 1);
    custom->setChecked(preset == 1);

    menu->addSeparator();
    widgetAction->setDefaultWidget(select);

    for (int n = 1; n <= PresetCount; n++) {
        QPushButton *button = PresetButton(select, n);
        if (!button)
            continue;
        // A stored value of n+1 marks button n; for example, color-preset 4 gives preset3 a thick
        // border.
        if (preset == n + 1)
            button->setStyleSheet("border: 2px solid black");
        button->setProperty("bgColor", n);
        connect(button, &QPushButton::released, this, &VYNBasic::ColorChange);
    }

    menu->addAction(widgetAction);
    return menu;
}

void VYNBasic::ColorChange()
{
    // Every choice applies to all selected rows; with no selection it does nothing.
    QModelIndexList selected = GetAllSelectedSourceItems();
    if (selected.isEmpty())
        return;

    SourceTreeModel *stm = ui->sources->GetStm();
    QObject *origin = sender();
    // With no sender, the value falls back to 0 and the call acts as Clear.
    int value = origin ? origin->property("bgColor").toInt() : 0;

    if (auto *button = qobject_cast<QPushButton *>(origin)) {
        for (const QModelIndex &index : selected) {
            if (QWidget *row = ui->sources->indexWidget(index)) {
                // The inline sheet is cleared, so a custom background no longer hides the preset
                // colour chosen through bgColor.
                row->setStyleSheet("");
                row->setProperty("bgColor", value);
                Repolish(row);
            }
            if (VYNSceneItem item = stm->Get(index.row()))
                StoreColorTag(item, value + 1, QString());
        }

        // All presets get a thin border first, so that afterwards only the chosen button carries
        // the thick one.
        if (QWidget *chooser = button->parentWidget()) {
            for (int n = 1; n <= PresetCount; n++)
                if (QPushButton *preset = PresetButton(chooser, n))
                    preset->setStyleSheet("border: 1px solid black");
        }
        button->setStyleSheet("border: 2px solid black");
        return;
    }

    // Clear blanks the background, resets bgColor and stores 0 with no colour.
    if (value == 0) {
        for (const QModelIndex &index : selected) {
            if (QWidget *row = ui->sources->indexWidget(index)) {
                row->setStyleSheet("background: none");
                row->setProperty("bgColor", 0);
                Repolish(row);
            }
            if (VYNSceneItem item = stm->Get(index.row()))
                StoreColorTag(item, 0, QString());
        }
        return;
    }

    // Custom colour: the dialog previews on the topmost selected row only.
    VYNSceneItem topItem = stm->Get(GetTopSelectedSourceItem());
    if (!topItem)
        return;

    // The rows may change while the dialog is open: the previewed row and the
    // selection are followed, not kept as raw pointers and rows.
    QPointer<QWidget> previewRow = GetItemWidgetFromSceneItem(topItem);
    VYNDataAutoRelease privData = vyn_sceneitem_get_private_settings(topItem);
    int64_t oldPreset = vyn_data_get_int(privData, "color-preset");
    // The preset and sheet from before are kept so that a cancel can restore the preview row.
    QString oldSheet = previewRow ? previewRow->styleSheet() : QString();
    QString current = QString::fromUtf8(vyn_data_get_string(privData, "color"));

    QList<QPersistentModelIndex> indexes;
    for (const QModelIndex &index : selected)
        indexes.append(QPersistentModelIndex(index));

    auto *dialog = new QColorDialog(this);
    dialog->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
    // The dialog starts from the stored custom colour, or from a fixed default when there is none.
    dialog->setCurrentColor(QColor(current.isEmpty() ? QString("#55FF0000") : current));
    // open() returns at once and the dialog deletes itself on close, so each handler captures
    // copies and guarded pointers instead of this call's locals.
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    // While the user browses, only the preview row changes, and nothing is stored.
    connect(dialog, &QColorDialog::currentColorChanged, [previewRow](const QColor &color) {
        if (color.isValid() && previewRow)
            previewRow->setStyleSheet("background: " + color.name(QColor::HexArgb));
    });

    QPointer<VYNBasic> main = this;
    // On OK the colour goes to each selected row still present and is stored as preset 1 with its
    // ARGB hex name. Nothing happens if the window is already gone.
    connect(dialog, &QColorDialog::colorSelected, [main, indexes](const QColor &color) {
        if (!color.isValid() || !main)
            return;
        QString name = color.name(QColor::HexArgb);
        SourceTreeModel *model = main->ui->sources->GetStm();
        for (const QPersistentModelIndex &index : indexes) {
            // Rows removed while the dialog was open have invalid indexes and are skipped.
            if (!index.isValid())
                continue;
            if (QWidget *row = main->ui->sources->indexWidget(index)) {
                row->setStyleSheet("background: " + name);
                Repolish(row);
            }
            if (VYNSceneItem item = model->Get(index.row()))
                StoreColorTag(item, 1, name);
        }
    });

    // A cancel undoes the preview from the saved preset: 0 becomes no background, 1 gets its old
    // sheet back, and n sets bgColor to n-1, so oldPreset 4 gives bgColor 3.
    connect(dialog, &QColorDialog::rejected, [previewRow, oldPreset, oldSheet]() {
        if (!previewRow)
            return;
        if (oldPreset == 0) {
            previewRow->setStyleSheet("background: none");
            previewRow->setProperty("bgColor", 0);
        } else if (oldPreset == 1) {
            previewRow->setStyleSheet(oldSheet);
            previewRow->setProperty("bgColor", 0);
        } else {
            previewRow->setStyleSheet("");
            previewRow->setProperty("bgColor", int(oldPreset - 1));
        }
        Repolish(previewRow);
    });

    dialog->open();
}
