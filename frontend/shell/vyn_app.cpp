#include <QApplication>

#include <util/base.h>
#include <util/bmem.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    blog(LOG_INFO, "VYN %s", VYN_VERSION);
    blog(LOG_INFO, "Number of memory leaks: %ld", bnum_allocs());
    return 0;
}
