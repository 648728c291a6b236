#pragma once

// The add-source dialog: adds one source of a given type to the scene being
// edited, either a new source under a name the user types or an existing
// source of that type shown once more, and records the addition for undo.

#include <QDialog>

#include <memory>

#include <vyn.hpp>

#include "main-window/window_basic_main.hpp"

class undo_stack;
namespace Ui
{
class VYNBasicSourceSelect;
}

class VYNBasicSourceSelect : public QDialog
{
    Q_OBJECT

public:
    // The type id is an unversioned input type id, "scene" or "group"; the
    // caller keeps it alive as long as the dialog.
    VYNBasicSourceSelect(VYNBasic *parent, const char *id, undo_stack &undo_s);
    ~VYNBasicSourceSelect() override;

    // The source this dialog created; null until one was created.
    VYNSource createdSource;

    // Adds the copied item's source to the current scene (a duplicate of it
    // when asked) with the copied visibility, transform, crop and blending.
    static void SourcePaste(VYNBasic::SourceCopyInfo &info, bool duplicate);

private slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

    void SourceAdded(VYNSource source);
    void SourceRemoved(VYNSource source);

private:
    static bool EnumSources(void *data, vyn_source_t *source);
    static bool EnumGroups(void *data, vyn_source_t *source);

    static void VYNSourceAdded(void *data, calldata_t *calldata);
    static void VYNSourceRemoved(void *data, calldata_t *calldata);

    std::unique_ptr<Ui::VYNBasicSourceSelect> ui;
    const char *id;
    undo_stack &undo_s;
};

// A name no source bears yet: the name itself, else the format applied to
// the name and 2, 3, ... The caller frees the result with bfree.
char *get_new_source_name(const char *name, const char *format);
