#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace korvane::test {

// A private documents folder, data folder and runtime folder for one test; sets
// KORVANE_DOCUMENTS_DIR, KORVANE_DATA_DIR and XDG_RUNTIME_DIR for the life of the object.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    QString documentsDir() const;
    QString dataDir() const;
    QString path(const QString &name) const;
    // Points the process at these folders again, for a test that moves between machines.
    void use() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The korvane-server executable built next to the tests.
QString serverBinary();

} // namespace korvane::test
