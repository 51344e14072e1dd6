#pragma once
// The addresses of the tools tab's tiles. A crop tool is named by its pair: the kind
// list (also the key by which the crop chooser picks the tool) and the crop list, whose
// "%@" takes a kind id.

#include <QString>
#include <QStringList>
#include <QUrl>

namespace toollinks {

QStringList diseaseTool();  // "病害自查": kinds and crops, then the symptom picker
QStringList varietyTool();  // "找品种": the variety finder
QStringList pestTool();     // "虫害自查": the pest chooser

QString subsidyPage();
QString weatherPage();
QString knowledgePage();
// The almanac page of an outside host, from the settings.
QString almanacPage();

// The crop list address of a kind: `listAddress` with its "%@" replaced by `kindId`,
// percent-encoded so that the id cannot change the query.
QUrl cropListURL(const QString& listAddress, const QString& kindId);

}  // namespace toollinks
