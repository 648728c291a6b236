#pragma once

// The virtual camera's picture: the configuration record of the process,
// the small dialog that edits it, and the engine render view whose channel 0
// carries the chosen program output, scene or input source. The output
// handler takes the view's video for the virtual camera output.

#include <QDialog>

#include <memory>
#include <string>

#include <vyn-frontend-api.h>
#include <vyn.h>

class Ui_VYNBasicVCamConfig;

// What the camera shows; the index of the dialog's "outputType" box.
enum class VCamOutputType : int32_t { Internal = 0, Scene = 1, Source = 2 };

// Which of the program's own outputs; the selection index for Internal.
enum class VCamInternalType : int32_t { Default = 0, Preview = 1 };

struct VCamConfig {
    VCamOutputType type = VCamOutputType::Internal;
    VCamInternalType internal = VCamInternalType::Default;
    std::string scene;
    std::string source;
};

class VYNBasicVCamConfig : public QDialog
{
    Q_OBJECT

    friend class VCamConfigTest;

public:
    explicit VYNBasicVCamConfig(QWidget *parent = nullptr);
    ~VYNBasicVCamConfig() override;

    // Registers the front-end event hook once for the life of the process.
    static void Init();

    // The view's video, added to rendering on the first call after a stop;
    // null when the engine cannot render the view.
    static video_t *StartVideo();
    // Takes the view out of rendering and lets the private scene go; the
    // view stays for the next start. Safe on the engine's threads.
    static void StopVideo();
    static void DestroyView();
    // Puts the configured source on the view's channel 0.
    static void UpdateOutputSource();

    // Writes the record under "virtual-camera" of a scene collection's
    // settings, or reads it back from there.
    static void SaveData(vyn_data_t *data, bool saving);
    // A renamed scene or source stays the camera's choice: in the record and
    // in a collection's record kept while the camera is not available.
    static void RenameSource(const std::string &prevName, const std::string &newName, vyn_data_t *keptRecord);

public slots:
    void OutputTypeChanged(int type);
    void Save();

private:
    static void EventCallback(enum vyn_frontend_event event, void *);
    static void UpdateOutputSourceLocked();
    // The view and the private scene, for inspection.
    static vyn_view_t *View();
    static vyn_scene_t *PrivateScene();

    std::unique_ptr<Ui_VYNBasicVCamConfig> ui;
};
