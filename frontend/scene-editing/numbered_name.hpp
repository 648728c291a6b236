#pragma once

// Default names that count up until one is free.

#include <QString>

// The text with every "%1" replaced by the number. A translation without
// "%1" gets the number after a blank, so that each number gives another name
// and a search for a free one always ends.
inline QString NumberedName(const QString &format, int number)
{
    QString text = QString::number(number);
    if (!format.contains("%1"))
        return format + " " + text;
    QString name = format;
    return name.replace("%1", text);
}
