// The Hotkeys page: one row per hotkey of the program and of the engine's
// objects. The program's own hotkeys come first, then the hotkeys of outputs,
// scenes, sources, encoders and services, each group sorted by its owner's
// name under one header per name. Press/release partners are marked, a
// combination bound to two hotkeys marks both, and two filters narrow the
// rows by description and by combination.
//
// When a hotkey is registered or unregistered elsewhere the page is rebuilt;
// the editors of rows with unsaved edits are carried into the new page as
// they are, so those edits are not lost. The page (the container widget of
// the rows) is the context of every connection made for its rows: a carried
// editor leaves the old page's connections behind and gets the new page's.

#include "settings/window_basic_settings.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <map>

#include <util/config-file.h>

#include "main-window/window_basic_main.hpp"
#include "outputs/window_basic_main_outputs.hpp"
#include "shell/hotkey_edit.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/source_label.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_settings.h"

namespace hotkeys_page
{

// One row of an owner group: the owner's name (for sorting and the header),
// the source it belongs to (null for outputs, encoders and services), and the
// row's label and editor.
struct GroupRow {
    std::string name;
    VYNSource source;
    QPointer<VYNHotkeyLabel> label;
    QPointer<VYNHotkeyWidget> widget;
};

template <typename T> std::string NameOf(T *object, const char *(*getName)(const T *))
{
    const char *name = object ? getName(object) : nullptr;
    return name ? name : "";
}

// The widget holding the rows: the single row of the form's layout.
QWidget *PageOf(QFormLayout *form)
{
    QLayoutItem *item = form->rowCount() > 0 ? form->itemAt(0, QFormLayout::SpanningRole) : nullptr;
    return item ? item->widget() : nullptr;
}

void AddSpacer(QFormLayout *layout)
{
    layout->addItem(new QSpacerItem(0, 10));
}

void AddGroup(QFormLayout *layout, std::vector<GroupRow> &rows)
{
    if (rows.empty())
        return;

    AddSpacer(layout);
    std::stable_sort(rows.begin(), rows.end(), [](const GroupRow &a, const GroupRow &b) { return a.name < b.name; });

    const std::string *previous = nullptr;
    for (GroupRow &row : rows) {
        if (!row.label || !row.widget)
            continue;
        if (!previous || *previous != row.name) {
            AddSpacer(layout);
            QLabel *header;
            if (row.source)
                header = new VYNSourceLabel(row.source);
            else
                header = new QLabel();
            TruncateLabel(header, QString::fromStdString(row.name));
            header->setStyleSheet("font-weight: bold;");
            layout->addRow(header);
        }
        previous = &row.name;
        layout->addRow(row.label, row.widget);
        row.widget->show();
    }
}

} // namespace hotkeys_page

using hotkeys_page::GroupRow;

// What one load of the page collects while the engine lists its hotkeys.
struct VYNBasicSettings::HotkeyLoad {
    QFormLayout *layout;
    QWidget *container;
    vyn_hotkey_id ignoreKey;
    std::map<vyn_hotkey_id, std::vector<vyn_key_combination_t>> &bindings;
    std::map<vyn_hotkey_id, QPointer<VYNHotkeyWidget>> &kept;
    // Hotkeys with a partner: the partner's id and the hotkey's label.
    std::map<vyn_hotkey_id, std::pair<vyn_hotkey_id, QPointer<VYNHotkeyLabel>>> partners;
    std::vector<vyn_hotkey_id> pairedIds;
    std::vector<GroupRow> scenes, sources, outputs, encoders, services;
};

void VYNBasicSettings::LoadHotkeySettings(vyn_hotkey_id ignoreKey, bool keepEdits)
{
    // The editors with unsaved edits leave the old page, and its connections,
    // before it goes.
    std::map<vyn_hotkey_id, QPointer<VYNHotkeyWidget>> kept;
    if (keepEdits) {
        QWidget *oldPage = hotkeys_page::PageOf(ui->hotkeyFormLayout);
        for (const auto &[frontend, widget] : hotkeys) {
            if (widget && widget->Changed() && widget->hotkeyId != ignoreKey) {
                if (oldPage)
                    widget->disconnect(oldPage);
                widget->setParent(this);
                kept[widget->hotkeyId] = widget;
            }
        }
    }

    hotkeys.clear();
    if (ui->hotkeyFormLayout->rowCount() > 0) {
        QFormLayout::TakeRowResult old = ui->hotkeyFormLayout->takeRow(0);
        for (QLayoutItem *item : {old.labelItem, old.fieldItem}) {
            if (!item)
                continue;
            if (QWidget *widget = item->widget())
                widget->deleteLater();
            delete item;
        }
    }

    {
        QSignalBlocker blockSearch(ui->hotkeyFilterSearch);
        QSignalBlocker blockInput(ui->hotkeyFilterInput);
        ui->hotkeyFilterSearch->setText("");
        ui->hotkeyFilterInput->ResetKey();
    }

    std::map<vyn_hotkey_id, std::vector<vyn_key_combination_t>> bindings;
    vyn_enum_hotkey_bindings(
        [](void *data, size_t, vyn_hotkey_binding_t *binding) {
            auto &map = *static_cast<std::map<vyn_hotkey_id, std::vector<vyn_key_combination_t>> *>(data);
            map[vyn_hotkey_binding_get_hotkey_id(binding)].push_back(vyn_hotkey_binding_get_key_combination(binding));
            return true;
        },
        &bindings);

    auto *layout = new QFormLayout();
    layout->setVerticalSpacing(0);
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *container = new QWidget();
    container->setLayout(layout);
    ui->hotkeyFormLayout->addRow(container);

    HotkeyLoad load{layout, container, ignoreKey, bindings, kept, {}, {}, {}, {}, {}, {}, {}};
    struct Enum {
        VYNBasicSettings *dialog;
        HotkeyLoad *load;
    } enumData{this, &load};

    vyn_enum_hotkeys(
        [](void *data, vyn_hotkey_id id, vyn_hotkey_t *key) {
            auto *e = static_cast<Enum *>(data);
            if (id != e->load->ignoreKey)
                e->dialog->AddHotkeyRow(*e->load, id, key);
            return true;
        },
        &enumData);

    // Press/release partners name each other.
    for (vyn_hotkey_id id : load.pairedIds) {
        VYNHotkeyLabel *label = load.partners[id].second;
        if (!label || label->partnerLabel)
            continue;
        auto partner = load.partners.find(load.partners[id].first);
        if (partner == load.partners.end() || !partner->second.second || partner->second.second->partnerLabel)
            continue;
        VYNHotkeyLabel *other = partner->second.second;

        auto describe = [](VYNHotkeyLabel *l) {
            QString full = l->property("fullName").toString();
            return full.isEmpty() ? l->text() : full;
        };
        QString labelName = describe(label), otherName = describe(other);
        label->setToolTip(PlainToolTip(QTStr("Basic.Settings.Hotkeys.Pair").arg(otherName)));
        label->setText(label->text() + " *");
        label->partnerLabel = other;
        other->setToolTip(PlainToolTip(QTStr("Basic.Settings.Hotkeys.Pair").arg(labelName)));
        other->setText(other->text() + " *");
        other->partnerLabel = label;
    }

    for (auto *group : {&load.outputs, &load.scenes, &load.sources, &load.encoders, &load.services})
        hotkeys_page::AddGroup(layout, *group);

    // Edited editors whose hotkeys are gone.
    for (auto &[id, widget] : kept) {
        if (widget && !widget->ownerLabel)
            widget->deleteLater();
    }

    ScanDuplicateHotkeys(layout);
    if (keepEdits)
        HotkeysChanged();
}

// One hotkey's row: its label, its editor (the one carried over when it has
// unsaved edits) and its place in the page.
void VYNBasicSettings::AddHotkeyRow(HotkeyLoad &load, vyn_hotkey_id id, vyn_hotkey_t *key)
{
    auto *label = new VYNHotkeyLabel();
    QString description = QString::fromUtf8(vyn_hotkey_get_description(key));
    label->setProperty("fullName", description);
    TruncateLabel(label, description);

    QPointer<VYNHotkeyWidget> widget;
    bool reused = false;
    if (auto found = load.kept.find(id); found != load.kept.end() && found->second) {
        widget = found->second;
        reused = true;
    } else {
        widget = new VYNHotkeyWidget(this, id, vyn_hotkey_get_name(key), this, load.bindings[id]);
    }
    label->hotkeyWidget = widget;
    widget->ownerLabel = label;
    widget->SetRowAccessibleName(description);

    vyn_hotkey_registerer_t kind = vyn_hotkey_get_registerer_type(key);
    void *registerer = vyn_hotkey_get_registerer(key);
    vyn_hotkey_id partner = vyn_hotkey_get_pair_partner_id(key);
    if (partner != VYN_INVALID_HOTKEY_ID) {
        load.partners.emplace(id, std::make_pair(partner, QPointer<VYNHotkeyLabel>(label)));
        load.pairedIds.push_back(id);
    }

    bool registered = true;
    switch (kind) {
    case VYN_HOTKEY_REGISTERER_FRONTEND:
        load.layout->addRow(label, widget);
        widget->show();
        break;
    case VYN_HOTKEY_REGISTERER_SOURCE: {
        VYNSourceAutoRelease source = vyn_weak_source_get_source(static_cast<vyn_weak_source_t *>(registerer));
        registered = source != nullptr;
        if (source && vyn_scene_from_source(source)) {
            load.scenes.push_back({vyn_source_get_name(source), VYNSource(source.Get()), label, widget});
        } else if (source && vyn_source_get_name(source)) {
            load.sources.push_back({vyn_source_get_name(source), VYNSource(source.Get()), label, widget});
        }
        break;
    }
    case VYN_HOTKEY_REGISTERER_OUTPUT: {
        VYNOutputAutoRelease output = vyn_weak_output_get_output(static_cast<vyn_weak_output_t *>(registerer));
        registered = output != nullptr;
        if (output)
            load.outputs.push_back(
                {hotkeys_page::NameOf<vyn_output_t>(output, vyn_output_get_name), nullptr, label, widget});
        break;
    }
    case VYN_HOTKEY_REGISTERER_ENCODER: {
        VYNEncoderAutoRelease encoder = vyn_weak_encoder_get_encoder(static_cast<vyn_weak_encoder_t *>(registerer));
        registered = encoder != nullptr;
        if (encoder)
            load.encoders.push_back(
                {hotkeys_page::NameOf<vyn_encoder_t>(encoder, vyn_encoder_get_name), nullptr, label, widget});
        break;
    }
    case VYN_HOTKEY_REGISTERER_SERVICE: {
        VYNServiceAutoRelease service = vyn_weak_service_get_service(static_cast<vyn_weak_service_t *>(registerer));
        registered = service != nullptr;
        if (service)
            load.services.push_back(
                {hotkeys_page::NameOf<vyn_service_t>(service, vyn_service_get_name), nullptr, label, widget});
        break;
    }
    default:
        break;
    }

    if (!registered) {
        // Its owner is gone: no row.
        delete label;
        if (!reused)
            delete widget;
        return;
    }

    hotkeys.emplace_back(kind == VYN_HOTKEY_REGISTERER_FRONTEND, widget);

    // New and carried editors alike report to this page while it lives.
    QWidget *container = load.container;
    connect(widget, &VYNHotkeyWidget::KeyChanged, container, [this, container] {
        if (!loading)
            HotkeysChanged();
        if (auto *layout = qobject_cast<QFormLayout *>(container->layout()))
            ScanDuplicateHotkeys(layout);
    });
    connect(
        widget, &VYNHotkeyWidget::SearchKey, container,
        [this](vyn_key_combination_t combo) {
            ui->hotkeyFilterSearch->setText("");
            ui->hotkeyFilterInput->HandleNewKey(combo);
            emit ui->hotkeyFilterInput->KeyChanged(combo);
        },
        Qt::DirectConnection);
}

void VYNBasicSettings::ReloadHotkeys(vyn_hotkey_id ignoreKey)
{
    LoadHotkeySettings(ignoreKey, true);
}

// A combination bound to two hotkeys marks the edits of both; a hotkey and
// its press/release partner may share one.
bool VYNBasicSettings::ScanDuplicateHotkeys(QFormLayout *layout)
{
    std::vector<VYNHotkeyLabel *> labels;
    for (int row = 0; row < layout->rowCount(); row++) {
        QLayoutItem *item = layout->itemAt(row, QFormLayout::LabelRole);
        auto *label = item ? qobject_cast<VYNHotkeyLabel *>(item->widget()) : nullptr;
        if (!label || !label->hotkeyWidget)
            continue;
        labels.push_back(label);
        for (int i = 0; i < label->hotkeyWidget->RowCount(); i++) {
            if (VYNHotkeyEdit *edit = label->hotkeyWidget->RowEdit(i))
                edit->isDuplicate = false;
        }
    }

    bool duplicate = false;
    for (size_t i = 0; i < labels.size(); i++) {
        VYNHotkeyWidget *first = labels[i]->hotkeyWidget;
        for (size_t j = i + 1; j < labels.size(); j++) {
            if (labels[i]->partnerLabel == labels[j])
                continue;
            VYNHotkeyWidget *second = labels[j]->hotkeyWidget;
            for (int a = 0; a < first->RowCount(); a++) {
                VYNHotkeyEdit *edit = first->RowEdit(a);
                if (!edit || vyn_key_combination_is_empty(edit->currentCombo))
                    continue;
                for (int b = 0; b < second->RowCount(); b++) {
                    VYNHotkeyEdit *other = second->RowEdit(b);
                    if (other && edit->currentCombo == other->currentCombo) {
                        edit->isDuplicate = other->isDuplicate = true;
                        duplicate = true;
                    }
                }
            }
        }
    }

    for (VYNHotkeyLabel *label : labels) {
        for (int i = 0; i < label->hotkeyWidget->RowCount(); i++) {
            if (VYNHotkeyEdit *edit = label->hotkeyWidget->RowEdit(i))
                edit->UpdateDuplicationState();
        }
    }
    return duplicate;
}

void VYNBasicSettings::SearchHotkeys(const QString &text, vyn_key_combination_t filter)
{
    if (ui->hotkeyFormLayout->rowCount() == 0)
        return;

    ui->hotkeyScrollArea->ensureVisible(0, 0, 50, 50);
    ui->hotkeyScrollArea->setUpdatesEnabled(false);

    QWidget *container = hotkeys_page::PageOf(ui->hotkeyFormLayout);
    auto *layout = container ? qobject_cast<QFormLayout *>(container->layout()) : nullptr;
    const QString needle = text.toLower();
    auto matches = [&](VYNHotkeyLabel *label) {
        bool textMatch = text.isEmpty() || label->property("fullName").toString().toLower().contains(needle);
        bool keyMatch = vyn_key_combination_is_empty(filter);
        if (!keyMatch && label->hotkeyWidget) {
            std::vector<vyn_key_combination_t> combos;
            label->hotkeyWidget->GetCombinations(combos);
            keyMatch = std::find(combos.begin(), combos.end(), filter) != combos.end();
        }
        return textMatch && keyMatch;
    };

    // From the last row up, so that each owner's header and the gap before
    // it know whether a row under the header is shown, and a group's leading
    // gap whether any of its headers is: a header without rows would only
    // name an owner the filter left out.
    bool rowUnderHeader = false;
    bool headerInGroup = false;
    for (int row = layout ? layout->rowCount() - 1 : -1; row >= 0; row--) {
        QLayoutItem *labelItem = layout->itemAt(row, QFormLayout::LabelRole);
        QLayoutItem *spanItem = layout->itemAt(row, QFormLayout::SpanningRole);
        if (auto *label = labelItem ? qobject_cast<VYNHotkeyLabel *>(labelItem->widget()) : nullptr) {
            bool show = matches(label);
            layout->setRowVisible(row, show);
            rowUnderHeader = rowUnderHeader || show;
        } else if (spanItem && spanItem->widget()) {
            layout->setRowVisible(row, rowUnderHeader);
            headerInGroup = headerInGroup || rowUnderHeader;
            rowUnderHeader = false;
        } else if (row + 1 < layout->rowCount() && layout->itemAt(row + 1, QFormLayout::SpanningRole) &&
                   layout->itemAt(row + 1, QFormLayout::SpanningRole)->widget()) {
            // The gap before a header.
            layout->setRowVisible(row, layout->isRowVisible(row + 1));
        } else {
            // The gap that opens a group.
            layout->setRowVisible(row, headerInGroup);
            headerInGroup = false;
        }
    }

    ui->hotkeyScrollArea->setUpdatesEnabled(true);
}

void VYNBasicSettings::on_hotkeyFilterSearch_textChanged(const QString &text)
{
    SearchHotkeys(text, ui->hotkeyFilterInput->currentCombo);
}

void VYNBasicSettings::on_hotkeyFilterInput_KeyChanged(vyn_key_combination_t combo)
{
    SearchHotkeys(ui->hotkeyFilterSearch->text(), combo);
}

void VYNBasicSettings::on_hotkeyFilterReset_clicked()
{
    ui->hotkeyFilterSearch->setText("");
    ui->hotkeyFilterInput->ResetKey();
}

// The engine keeps every hotkey's new bindings; the program's own are also
// written to the profile, from which start-up registers them again.
void VYNBasicSettings::SaveHotkeySettings()
{
    config_t *profile = main->Config();
    for (const auto &[frontend, widget] : hotkeys) {
        if (!widget || !widget->Changed())
            continue;
        widget->Save();
        if (!frontend)
            continue;

        VYNDataArrayAutoRelease array = vyn_hotkey_save(widget->hotkeyId);
        VYNDataAutoRelease data = vyn_data_create();
        vyn_data_set_array(data, "bindings", array);
        config_set_string(profile, "Hotkeys", widget->hotkeyName.c_str(), vyn_data_get_json(data));
    }

    BasicOutputHandler *handler = main->OutputHandler();
    if (handler && handler->replayBuffer && strcmp(vyn_obj_get_id(handler->replayBuffer), "replay_buffer") == 0) {
        VYNDataAutoRelease data = vyn_hotkeys_save_output(handler->replayBuffer);
        config_set_string(profile, "Hotkeys", "ReplayBuffer", vyn_data_get_json(data));
    }
}
