#pragma once

#include <QWizard>

#include <string>

class AutoConfigStreamPage;

// The auto-configuration wizard: asks what the program is used for and how,
// and writes recommended stream, output and video settings to the profile.
// Its pages share the answers only through the public members below.
class AutoConfig : public QWizard
{
    Q_OBJECT

public:
    enum class Encoder { x264, NVENC, QSV, AMD, Stream };
    enum class ServiceKind { Twitch = 0, Other = 2 };
    enum class UsageType { Streaming = 1, Recording, VirtualCam };
    enum class FpsPreference { PreferHighFps, PreferHighRes, UseCurrent, Fps30, Fps60 };
    enum class RecordingQuality { Stream, High };
    enum PageId { StartPage, VideoPage, StreamPage, TestPage };

    explicit AutoConfig(QWidget *parent);
    ~AutoConfig() override;

    void done(int result) override;

    bool CanTestServer(const char *serverName);
    void TestHardwareEncoding();

    // The page that follows when it is part of the wizard; otherwise the
    // test page, or none.
    int NextPageOrFinish(int id) const;

    AutoConfigStreamPage *streamPage = nullptr;

    ServiceKind serviceKind = ServiceKind::Other;
    RecordingQuality recordingQuality = RecordingQuality::Stream;
    Encoder recordingEncoder = Encoder::Stream;
    Encoder streamingEncoder = Encoder::x264;
    UsageType usageType = UsageType::Streaming;
    FpsPreference fpsPreference = FpsPreference::PreferHighFps;
    int idealBitrate = 2500;
    int baseWidth = 1920;
    int baseHeight = 1080;
    int outputWidth = 1280;
    int outputHeight = 720;
    int fpsNum = 60;
    int fpsDen = 1;
    std::string serviceName;
    std::string serverName;
    std::string serverAddress;
    std::string streamKey;

    bool hardwareEncodingAvailable = false;
    bool nvencAvailable = false;
    bool qsvAvailable = false;
    bool amdAvailable = false;

    int startingBitrate = 2500;
    bool useCustomServer = false;
    bool bandwidthTest = false;
    bool filterRegions = true;
    bool twitchAutoServer = false;
    bool regionUSEnabled = true;
    bool regionEUEnabled = true;
    bool regionAsiaEnabled = true;
    bool regionOtherEnabled = true;

    bool preferHighFps = false;
    bool preferHardwareEncoding = false;
    int specificFpsNum = 0;
    int specificFpsDen = 0;

private:
    void LoadStoredService();
    void PrefillStreamPage();
    void OfferHardwareEncoding();
    void SaveStreamSettings();
    void SaveSettings();
};

// The profile's text for an encoder choice and for a recording quality.
const char *AutoConfigEncoderName(AutoConfig::Encoder encoder);
const char *AutoConfigRecQualityName(AutoConfig::RecordingQuality quality);

// Whether an output uses the program's video: the video cannot be reset
// then, so the wizard can neither test sizes and rates nor apply them.
bool AutoConfigOutputsActive();

// A frame rate as the user reads it: whole rates without decimals, others
// with two.
QString AutoConfigFpsText(int num, int den);
