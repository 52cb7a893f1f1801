#pragma once
// Pictures through Qt's image plugins, and the window's conversions between the workspace
// picture and QImage. Linked by the window; kelvo-batch loads it as a module only for a
// picture the workflow does not decode itself.

#include <QImage>
#include <QSize>
#include <QString>

#include "GreyImage.h"
#include "ImageIO.h"

/// readWorkspaceImage through Qt's image plugins alone (the reference for the pictures the
/// workflow decodes itself).
GreyImage readPictureWithQt(const QString& path, QString* error, PictureNotes* notes = nullptr,
                            int maxRows = WorkspaceMaxRows);

/// The declared size of `path` through Qt's image plugins; invalid when none reads it.
QSize pictureSizeWithQt(const QString& path);

/// Makes Qt's image plugins the workflow's fallback reader (see setPictureFallback).
void installQtPictureReading();

/// The picture as a QImage::Format_Grayscale8 (a copy).
QImage toQImage(const GreyImage& picture);

/// writeBmp8 of a QImage, converted by fromQImage.
bool writeBmp8(const QImage& image, const QString& path, QString* error);

/// A QImage as the workspace picture: grey and palette pictures keep their grey values,
/// colour pixels get the weights readWorkspaceImage describes.
GreyImage fromQImage(const QImage& image);
