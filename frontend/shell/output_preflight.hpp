#pragma once

// The questions asked before an output starts: going on although no source
// shows video, and a stream service that lacks its address or key.

#include <QObject>

#include <vyn.hpp>

class QWidget;

enum class StreamSettingsChoice {
    EditSettings = 0,
    Abort = 1,
    Proceed = 2,
};

class UIValidation : public QObject
{
    Q_OBJECT

public:
    // True to go on.
    static bool NoSourcesConfirmation(QWidget *parent);

    static StreamSettingsChoice StreamSettingsConfirmation(QWidget *parent, VYNService service);
};
