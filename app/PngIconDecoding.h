#pragma once
// The window icons, decoded from their PNG files off the GUI thread.

#include <QImage>
#include <QString>
#include <vector>

// The icons in the order of their files (Qt resources may be named); one that could not
// be read is a null image. Throws std::bad_alloc.
std::vector<QImage> DecodePngIcons(const std::vector<QString>& files);
