#pragma once

// A big catalogue for the end-to-end runs that measure the program at scale: clips written
// straight into the reference service's SQLite database (through its API, 100,000 clips would
// take minutes), and removed again so that later tests see the demo catalogue; and the program
// started with its start milestones on its output.

#include "x11/cX11TestSupport.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

namespace snipvault::test {

// Adds pClips clips, 100 to a project, in new projects of the first team of the service's
// database pPath, in one transaction; an empty answer on success, else what failed.
std::string FillCatalogue(const QString& pPath, int pClips);

// Removes what FillCatalogue added to the database pPath; an empty answer on success.
std::string RemoveFilled(const QString& pPath);

// The id of one clip that FillCatalogue added to pPath; 0 when there is none.
int64_t FilledClipID(const QString& pPath);

// Removes what FillCatalogue added to the database it names when it goes out of scope, so that
// the later tests see the demo catalogue again even after a failed assertion.
class TFilledRemover {
public:
    explicit TFilledRemover(QString pPath);
    ~TFilledRemover();
    TFilledRemover(const TFilledRemover&) = delete;
    TFilledRemover& operator=(const TFilledRemover&) = delete;

private:
    QString mPath;
};

// Starts the program pPath with SNIPVAULT_TRACE_START set and its error output (where the
// milestones go, "snipvault start: NAME MS ms") on the process's output.
std::unique_ptr<TTestProcess> StartTraced(const QString& pPath);

} // namespace snipvault::test
