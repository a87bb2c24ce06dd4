/*
 * Reads, writes and deletes secrets through QtKeychain jobs, each run to its end synchronously by
 * RunJob in a local event loop that a single-shot timer bounds. RunJob records whether the job
 * finished, its error code and, for a read, the text. Answer then turns that record into a
 * TSecretAnswer, and an unfinished job becomes TimedOut. Each public call allocates its job with
 * new and hands it to RunJob, which sets it to delete itself.
 */
#include "platform/cSystemSecrets.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace snipvault {

namespace {

    // The defaults describe a job that never answered: unfinished and OtherError, which Answer
    // reports as TimedOut.
    struct TOutcome {
        bool mFinished = false;
        QKeychain::Error mError = QKeychain::OtherError;
        QString mText;
    };

    // Runs pJob to its end or the time-out. The job deletes itself when it finishes, also after
    // a time-out; the connection dies with the local loop, so a late answer reaches nothing.
    TOutcome RunJob(QKeychain::Job* pJob, std::chrono::milliseconds pTimeout)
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
        timer.start(pTimeout);
        // The job may already have finished inside start(). Calling quit() before exec() has no
        // effect, so entering the loop then would wait for the whole time-out.
        if (!outcome.mFinished) {
            // User input stays queued while waiting, so a click cannot start other program work in
            // the middle of this call.
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        return outcome;
    }

    TSecretAnswer Answer(const TOutcome& pOutcome)
    {
        if (!pOutcome.mFinished) {
            return TSecretAnswer::TimedOut;
        }
        switch (pOutcome.mError) {
        case QKeychain::NoError:
            return TSecretAnswer::Done;
        case QKeychain::EntryNotFound:
            return TSecretAnswer::Missing;
        // Every other error code, whatever its cause, becomes Unavailable.
        default:
            return TSecretAnswer::Unavailable;
        }
    }

} // namespace

TSecretAnswer ReadSystemSecret(const QString& pService, const QString& pKey, QString& pValue,
    std::chrono::milliseconds pTimeout)
{
    auto* job = new QKeychain::ReadPasswordJob(pService);
    job->setKey(pKey);
    const TOutcome outcome = RunJob(job, pTimeout);
    const TSecretAnswer answer = Answer(outcome);
    // On any answer other than Done, pValue keeps whatever the caller put in it.
    if (answer == TSecretAnswer::Done) {
        pValue = outcome.mText;
    }
    return answer;
}

TSecretAnswer WriteSystemSecret(const QString& pService, const QString& pKey, const QString& pValue,
    std::chrono::milliseconds pTimeout)
{
    auto* job = new QKeychain::WritePasswordJob(pService);
    job->setKey(pKey);
    job->setTextData(pValue);
    return Answer(RunJob(job, pTimeout));
}

TSecretAnswer DeleteSystemSecret(
    const QString& pService, const QString& pKey, std::chrono::milliseconds pTimeout)
{
    auto* job = new QKeychain::DeletePasswordJob(pService);
    job->setKey(pKey);
    return Answer(RunJob(job, pTimeout));
}

} // namespace snipvault
