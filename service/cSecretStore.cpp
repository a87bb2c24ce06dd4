#include "service/cSecretStore.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <atomic>

namespace snipvault {

namespace {

    std::atomic<int64_t> gTimeoutMs { 5000 };

    struct TOutcome {
        bool mFinished = false;
        QKeychain::Error mError = QKeychain::OtherError;
        QString mText;
    };

    // Runs pJob to its end or the time-out. The job deletes itself when it finishes, also after
    // a time-out; the connection dies with the local loop, so a late answer reaches nothing.
    TOutcome RunJob(QKeychain::Job* pJob)
    {
        TOutcome outcome;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(pJob, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* pDone) {
            outcome.mFinished = true;
            outcome.mError = pDone->error();
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(pDone)) {
                outcome.mText = read->textData();
            }
            loop.quit();
        });
        pJob->setAutoDelete(true);
        // Never the plain-text fallback: a secret goes to the keyring or nowhere.
        pJob->setInsecureFallback(false);
        pJob->start();
        timer.start(std::chrono::milliseconds(gTimeoutMs.load()));
        if (!outcome.mFinished) {
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        return outcome;
    }

} // namespace

TSecretStore::TSecretStore(const QString& pService)
    : mService(pService)
{
}

void TSecretStore::SetTimeout(std::chrono::milliseconds pTimeout) { gTimeoutMs = pTimeout.count(); }

TSecretStore::TResult TSecretStore::Read(const QString& pKey, QString& pValue)
{
    if (mTimedOut) {
        return TResult::Unavailable;
    }
    auto* job = new QKeychain::ReadPasswordJob(mService);
    job->setKey(pKey);
    const TOutcome outcome = RunJob(job);
    if (!outcome.mFinished) {
        mTimedOut = true;
        return TResult::Unavailable;
    }
    switch (outcome.mError) {
    case QKeychain::NoError:
        pValue = outcome.mText;
        return TResult::Found;
    case QKeychain::EntryNotFound:
        return TResult::Missing;
    default:
        return TResult::Unavailable;
    }
}

bool TSecretStore::Write(const QString& pKey, const QString& pValue)
{
    if (mTimedOut) {
        return false;
    }
    auto* job = new QKeychain::WritePasswordJob(mService);
    job->setKey(pKey);
    job->setTextData(pValue);
    const TOutcome outcome = RunJob(job);
    if (!outcome.mFinished) {
        mTimedOut = true;
        return false;
    }
    return outcome.mError == QKeychain::NoError;
}

bool TSecretStore::Remove(const QString& pKey)
{
    if (mTimedOut) {
        return false;
    }
    auto* job = new QKeychain::DeletePasswordJob(mService);
    job->setKey(pKey);
    const TOutcome outcome = RunJob(job);
    if (!outcome.mFinished) {
        mTimedOut = true;
        return false;
    }
    return outcome.mError == QKeychain::NoError || outcome.mError == QKeychain::EntryNotFound;
}

bool TSecretStore::Store(const QString& pKey, const QString& pValue)
{
    return pValue.isEmpty() ? Remove(pKey) : Write(pKey, pValue);
}

} // namespace snipvault
