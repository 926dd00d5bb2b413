#pragma once

// The annotated export with the words the window shows: the drawing and the writing are
// app/'s (app/annotatedexport.h), the caption's and comment's words are made here.

#include "app/annotatedexport.h"
#include "ui/itemoverlay.h"

// The words of the caption and comment, through tr().
AnnotationWords annotationWords();

// Why the export failed, in the window's words: "Unable to write image \"<path>\": <reason>".
QString exportFailureText(const ExportError& error);

// As app/'s, with annotationWords().
QString exportCaption(const AnnotationTexts& texts);
QImage annotatedImage(const QImage& photo, const MeasurementState& state, const AnnotationTexts& texts);
ExportResult writeAnnotatedImage(const QImage& photo, const MeasurementState& state, const AnnotationTexts& texts,
                                 const QString& path, const std::atomic<bool>& cancel,
                                 std::atomic<std::int64_t>* bytesWritten = nullptr);
