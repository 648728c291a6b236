#pragma once

// The advanced audio properties dialog: one row per audio source, sorted by
// name, following the engine's active (or all) sources.

#include <QDialog>

#include <memory>
#include <vector>

#include <vyn.hpp>

class VYNAdvAudioCtrl;

namespace Ui
{
class VYNAdvAudio;
}

class VYNBasicAdvAudio : public QDialog
{
    Q_OBJECT

public:
    explicit VYNBasicAdvAudio(QWidget *parent);
    ~VYNBasicAdvAudio() override;

    void SetShowInactive(bool showInactive);
    void SetIconsVisible(bool visible);

    // The rows in display order, for tests.
    const std::vector<VYNAdvAudioCtrl *> &Rows() const { return controls; }
    Ui::VYNAdvAudio *Form() const { return ui.get(); }

protected:
    void showEvent(QShowEvent *event) override;

public slots:
    void SourceAdded(VYNSource source);
    void SourceRemoved(VYNSource source);
    void on_usePercent_toggled(bool checked);
    void on_activeOnly_toggled(bool checked);

private:
    static void VYNSourceAdded(void *param, calldata_t *calldata);
    static void VYNSourceRemoved(void *param, calldata_t *calldata);
    static bool EnumSources(void *param, vyn_source_t *source);

    void AddAudioSource(vyn_source_t *source);
    // Fills the rows from the sources, then lays them out once.
    void AddAllAudioSources();
    // Row i of `controls` is at row i + 1 of the grid, below its headings;
    // grid rows cannot be inserted, so the rows from `first` on move down.
    void LayOutRows(size_t first);
    void ConnectSignals(const char *added, const char *removed);
    void FitWidthToRows();

    VYNSignal sourceAddedSignal;
    VYNSignal sourceRemovedSignal;
    bool showInactive = false;
    bool showVisible = true;
    bool fittedToRows = false;
    bool filling = false;
    std::vector<VYNAdvAudioCtrl *> controls;
    std::unique_ptr<Ui::VYNAdvAudio> ui;
};
