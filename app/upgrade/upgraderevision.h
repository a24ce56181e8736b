#pragma once

#include <QObject>

#include <tuple>

class DocumentController;

// The background rescoring of a database of an older revision. Only its
// construction exists so far: it keeps the (version, revision) pair it was
// made for, rescores nothing and deletes itself on the next turn of the
// event loop, as the finished upgrade does.
class UpgradeRevision : public QObject
{
    Q_OBJECT
public:
    UpgradeRevision(DocumentController *controller, std::tuple<int, int> versionAndRevision);

    DocumentController *controller() const { return m_controller; }
    std::tuple<int, int> versionAndRevision() const { return m_versionAndRevision; }

private:
    DocumentController *m_controller;
    std::tuple<int, int> m_versionAndRevision;
};
