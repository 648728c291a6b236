#pragma once

// Keeps a list of objects in the order of their object names, compared the
// way the user's locale sorts text; a new object goes after equal names.

#include <QObject>
#include <QString>

#include <vector>

template <typename QObjectPtr> void InsertQObjectByName(std::vector<QObjectPtr> &controls, QObjectPtr control)
{
    QString name = control->objectName();
    auto it = controls.begin();
    for (; it != controls.end(); ++it) {
        if (QString::localeAwareCompare(name, (*it)->objectName()) < 0)
            break;
    }
    controls.insert(it, control);
}
