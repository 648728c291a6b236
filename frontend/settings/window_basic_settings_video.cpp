// The Video page: base (canvas) and output resolution with their aspect
// ratios, the output sizes offered for a base size, the downscale filter and
// the frame rate. The frame resets the engine's video after the page is
// saved.

#include "settings/window_basic_settings.hpp"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <cmath>
#include <cstdlib>
#include <optional>

#include <util/config-file.h>
#include <util/lexer.h>

#include "main-window/window_basic_main.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_settings.h"

namespace
{

// Output sizes are offered at the base size divided by each of these.
const double downscaleMultipliers[] = {1.0, 1.25, (1.0 / 0.75), 1.5, (1.0 / 0.6), 1.75, 2.0, 2.25, 2.5, 2.75, 3.0};

const struct {
    const char *key;
    const char *name;
} downscaleFilters[] = {
    {"Basic.Settings.Video.DownscaleFilter.Bilinear", "bilinear"},
    {"Basic.Settings.Video.DownscaleFilter.Area", "area"},
    {"Basic.Settings.Video.DownscaleFilter.Bicubic", "bicubic"},
    {"Basic.Settings.Video.DownscaleFilter.Lanczos", "lanczos"},
};

// The reduced width:height ratio; 8:5 reads as the familiar 16:10.
QString AspectText(uint32_t cx, uint32_t cy)
{
    uint32_t a = cx, b = cy;
    while (b) {
        uint32_t rest = a % b;
        a = b;
        b = rest;
    }
    uint32_t x = a ? cx / a : 0;
    uint32_t y = a ? cy / a : 0;
    if (x == 8 && y == 5) {
        x = 16;
        y = 10;
    }
    return QTStr("AspectRatio").arg(x).arg(y);
}

// A run of decimal digits as a number; none that fits 32 bits.
std::optional<uint32_t> DigitsValue(const struct base_token &token)
{
    if (token.type != BASETOKEN_DIGIT || token.text.len > 9)
        return std::nullopt;
    return uint32_t(std::strtoul(std::string(token.text.array, token.text.len).c_str(), nullptr, 10));
}

} // namespace

std::string ResString(uint32_t cx, uint32_t cy)
{
    return std::to_string(cx) + "x" + std::to_string(cy);
}

// Width, "x" in either case and height, with any spaces between them and
// nothing else.
bool ConvertResText(const char *res, uint32_t &cx, uint32_t &cy)
{
    struct lexer lex;
    lexer_init(&lex);
    lexer_start(&lex, res);

    struct base_token token;
    bool valid = false;
    std::optional<uint32_t> width, height;

    if (lexer_getbasetoken(&lex, &token, IGNORE_WHITESPACE) && (width = DigitsValue(token)) &&
        lexer_getbasetoken(&lex, &token, IGNORE_WHITESPACE) && strref_cmpi(&token.text, "x") == 0 &&
        lexer_getbasetoken(&lex, &token, IGNORE_WHITESPACE) && (height = DigitsValue(token)) &&
        !lexer_getbasetoken(&lex, &token, IGNORE_WHITESPACE)) {
        cx = *width;
        cy = *height;
        valid = cx >= 8 && cx <= 16384 && cy >= 8 && cy <= 16384;
        if (!valid)
            cx = cy = 0;
    }

    lexer_free(&lex);
    return valid;
}

bool ValidResolutions(Ui_VYNBasicSettings *ui)
{
    uint32_t cx, cy;
    for (QComboBox *box : {ui->baseResolution, ui->outputResolution}) {
        if (!ConvertResText(box->lineEdit()->text().toUtf8().constData(), cx, cy)) {
            ui->videoMsg->setText(QTStr("Basic.Settings.Video.InvalidResolution"));
            return false;
        }
    }
    ui->videoMsg->setText("");
    return true;
}

void VYNBasicSettings::LoadVideoSettings()
{
    loading = true;

    if (vyn_video_active()) {
        ui->videoPage->setEnabled(false);
        ui->videoMsg->setText(QTStr("Basic.Settings.Video.CurrentlyActive"));
    }

    LoadResolutionLists();
    LoadFPSData();
    LoadDownscaleFilters();

    loading = false;
}

void VYNBasicSettings::LoadResolutionLists()
{
    config_t *config = main->Config();
    uint32_t cx = uint32_t(config_get_uint(config, "Video", "BaseCX"));
    uint32_t cy = uint32_t(config_get_uint(config, "Video", "BaseCY"));
    uint32_t outCX = uint32_t(config_get_uint(config, "Video", "OutputCX"));
    uint32_t outCY = uint32_t(config_get_uint(config, "Video", "OutputCY"));

    ui->baseResolution->clear();

    auto addRes = [this](uint32_t width, uint32_t height) {
        QString res = QString::fromStdString(ResString(width, height));
        if (ui->baseResolution->findText(res) == -1)
            ui->baseResolution->addItem(res);
    };

    // Every screen in pixels, then the two common sizes.
    for (QScreen *screen : QGuiApplication::screens()) {
        QSize size = screen->size();
        qreal ratio = screen->devicePixelRatio();
        addRes(uint32_t(std::lround(size.width() * ratio)), uint32_t(std::lround(size.height() * ratio)));
    }
    addRes(1920, 1080);
    addRes(1280, 720);

    ui->baseResolution->lineEdit()->setText(QString::fromStdString(ResString(cx, cy)));

    RecalcOutputResPixels(ResString(outCX, outCY).c_str());
    chosenOutputCX = outputCX;
    chosenOutputCY = outputCY;
    ResetDownscales(cx, cy);

    ui->outputResolution->lineEdit()->setText(QString::fromStdString(ResString(outCX, outCY)));
    ui->baseAspect->setText(AspectText(cx, cy));
}

void VYNBasicSettings::LoadFPSData()
{
    config_t *config = main->Config();

    const char *common = config_get_string(config, "Video", "FPSCommon");
    int index = ui->fpsCommon->findText(QString::fromUtf8(common ? common : ""));
    ui->fpsCommon->setCurrentIndex(index == -1 ? 4 : index);

    ui->fpsInteger->setValue(int(config_get_uint(config, "Video", "FPSInt")));
    ui->fpsNumerator->setValue(int(config_get_uint(config, "Video", "FPSNum")));
    ui->fpsDenominator->setValue(int(config_get_uint(config, "Video", "FPSDen")));

    uint64_t type = config_get_uint(config, "Video", "FPSType");
    if (type > 2)
        type = 0;
    ui->fpsType->setCurrentIndex(int(type));
    ui->fpsTypes->setCurrentIndex(int(type));
}

// Without scaling there is nothing to filter: the list then carries the
// filter in effect, so saving keeps it.
void VYNBasicSettings::LoadDownscaleFilters()
{
    QString filter = ui->downscaleFilter->currentData().toString();
    if (filter.isEmpty()) {
        const char *stored = config_get_string(main->Config(), "Video", "ScaleType");
        filter = QString::fromUtf8(stored ? stored : "");
    }

    ui->downscaleFilter->clear();

    if (ui->baseResolution->currentText() == ui->outputResolution->currentText()) {
        ui->downscaleFilter->setEnabled(false);
        ui->downscaleFilter->addItem(QTStr("Basic.Settings.Video.DownscaleFilter.Unavailable"), filter);
        return;
    }

    ui->downscaleFilter->setEnabled(true);
    for (const auto &entry : downscaleFilters)
        ui->downscaleFilter->addItem(QTStr(entry.key), entry.name);

    if (filter == "bilinear")
        ui->downscaleFilter->setCurrentIndex(0);
    else if (filter == "lanczos")
        ui->downscaleFilter->setCurrentIndex(3);
    else if (filter == "area")
        ui->downscaleFilter->setCurrentIndex(1);
    else
        ui->downscaleFilter->setCurrentIndex(2);
}

// Rebuilds the output sizes for a base size and the advanced output page's
// rescale sizes for the output the user chose. An output of the base's shape
// stays; otherwise the output becomes the offered size with the nearest pixel
// count, which is a change of the user's only when the user changed the base.
// The rule starts from the user's output, not from the one it last derived:
// a base typed key by key passes through other shapes ("1280x72"), and each
// derived output would otherwise be the next one's start, so that the output
// drifted away from what the final base gives.
void VYNBasicSettings::ResetDownscales(uint32_t cx, uint32_t cy, bool ignoreAllSignals)
{
    QComboBox *rescaleBoxes[] = {ui->advOutRescale, ui->advOutRecRescale, ui->advOutFFRescale};
    QString rescaleTexts[3];
    for (int i = 0; i < 3; i++)
        rescaleTexts[i] = rescaleBoxes[i]->lineEdit()->text();

    ui->outputResolution->blockSignals(true);
    ui->outputResolution->clear();

    bool rescaleBlocked[3];
    for (int i = 0; i < 3; i++) {
        rescaleBlocked[i] = ignoreAllSignals ? rescaleBoxes[i]->blockSignals(true) : rescaleBoxes[i]->signalsBlocked();
        rescaleBoxes[i]->clear();
    }

    uint32_t oldCX, oldCY;
    QString oldOutputRes;
    if (chosenOutputCX && chosenOutputCY) {
        oldCX = chosenOutputCX;
        oldCY = chosenOutputCY;
        oldOutputRes = QString::fromStdString(ResString(oldCX, oldCY));
    } else {
        oldCX = cx;
        oldCY = cy;
        oldOutputRes = ui->baseResolution->lineEdit()->text();
    }

    QString bestScale;
    int64_t bestPixelDiff = INT64_MAX;
    const int64_t oldPixels = int64_t(oldCX) * oldCY;

    for (double multiplier : downscaleMultipliers) {
        uint32_t downscaleCX = uint32_t(double(cx) / multiplier) & 0xFFFFFFFC;
        uint32_t downscaleCY = uint32_t(double(cy) / multiplier) & 0xFFFFFFFE;
        uint32_t outDownscaleCX = uint32_t(double(oldCX) / multiplier) & 0xFFFFFFFE;
        uint32_t outDownscaleCY = uint32_t(double(oldCY) / multiplier) & 0xFFFFFFFE;

        QString res = QString::fromStdString(ResString(downscaleCX, downscaleCY));
        QString outRes = QString::fromStdString(ResString(outDownscaleCX, outDownscaleCY));
        ui->outputResolution->addItem(res);
        for (QComboBox *box : rescaleBoxes)
            box->addItem(outRes);

        int64_t diff = std::llabs(int64_t(downscaleCX) * downscaleCY - oldPixels);
        if (diff < bestPixelDiff) {
            bestScale = res;
            bestPixelDiff = diff;
        }
    }

    const bool sameAspect = cy && oldCY && std::fabs(float(cx) / float(cy) - float(oldCX) / float(oldCY)) <= 0.01f;
    if (sameAspect) {
        ui->outputResolution->lineEdit()->setText(oldOutputRes);
        on_outputResolution_editTextChanged(oldOutputRes);
        ui->outputResolution->blockSignals(false);
    } else {
        ui->outputResolution->lineEdit()->setText(bestScale);
        on_outputResolution_editTextChanged(bestScale);
        ui->outputResolution->blockSignals(false);
        // Loading shows what is stored; only an edit of the base is the
        // user's change.
        if (!loading) {
            ui->outputResolution->setProperty("changed", true);
            videoChanged = true;
            ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true);
        }
    }

    QString baseRes = QString::fromStdString(ResString(cx, cy));
    for (int i = 0; i < 3; i++) {
        rescaleBoxes[i]->lineEdit()->setText(rescaleTexts[i].isEmpty() ? baseRes : rescaleTexts[i]);
        rescaleBoxes[i]->blockSignals(rescaleBlocked[i]);
    }
}

void VYNBasicSettings::RecalcOutputResPixels(const char *resText)
{
    uint32_t newCX, newCY;
    if (ConvertResText(resText, newCX, newCY) && newCX && newCY) {
        outputCX = newCX;
        outputCY = newCY;
        ui->scaledAspect->setText(AspectText(newCX, newCY));
    }
}

void VYNBasicSettings::on_baseResolution_editTextChanged(const QString &text)
{
    if (loading || !ValidResolutions(ui.get()))
        return;

    uint32_t cx, cy;
    ConvertResText(text.toUtf8().constData(), cx, cy);
    ui->baseAspect->setText(AspectText(cx, cy));
    ResetDownscales(cx, cy, false);
}

void VYNBasicSettings::on_outputResolution_editTextChanged(const QString &text)
{
    if (loading)
        return;

    RecalcOutputResPixels(text.toUtf8().constData());
    // ResetDownscales calls this with the box's signals blocked, for an
    // output it derived; only the user's own edits choose the output.
    if (!ui->outputResolution->signalsBlocked()) {
        chosenOutputCX = outputCX;
        chosenOutputCY = outputCY;
    }
    LoadDownscaleFilters();
}

void VYNBasicSettings::SaveVideoSettings()
{
    config_t *config = main->Config();
    QString baseResolution = ui->baseResolution->currentText();
    QString outputResolution = ui->outputResolution->currentText();
    int fpsType = ui->fpsType->currentIndex();
    uint32_t cx, cy;

    if (WidgetChanged(ui->baseResolution) && ConvertResText(baseResolution.toUtf8().constData(), cx, cy)) {
        config_set_uint(config, "Video", "BaseCX", cx);
        config_set_uint(config, "Video", "BaseCY", cy);
    }
    if (WidgetChanged(ui->outputResolution) && ConvertResText(outputResolution.toUtf8().constData(), cx, cy)) {
        config_set_uint(config, "Video", "OutputCX", cx);
        config_set_uint(config, "Video", "OutputCY", cy);
    }
    if (WidgetChanged(ui->fpsType))
        config_set_uint(config, "Video", "FPSType", fpsType);

    SaveCombo(ui->fpsCommon, "Video", "FPSCommon");
    SaveSpinBox(ui->fpsInteger, "Video", "FPSInt");
    SaveSpinBox(ui->fpsNumerator, "Video", "FPSNum");
    SaveSpinBox(ui->fpsDenominator, "Video", "FPSDen");
    SaveComboData(ui->downscaleFilter, "Video", "ScaleType");
}
