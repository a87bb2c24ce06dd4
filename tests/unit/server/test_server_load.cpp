// Many concurrent paster requests on loopback, and a service killed in the middle of writing.

#include "server_fixture.h"

#include <rapidjson/document.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/pg_cluster.h"
#include "support/test_home.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

// Runs load and failure tests against the HTTP service: many threads sending catalogue and
// getcontent requests to an in-process server for each store, slow clients that never finish their
// request lines, a separately spawned server killed with SIGKILL while clients add clips, and two
// spawned processes sharing one PostgreSQL database. Each test counts what the server acknowledged
// and then checks those counts against the store or the database file. ReadUntil and ServerProcess
// take a child's port and demo password from its standard output, keeping everything read in one
// buffer. The environ declaration passes the test's environment on to each spawned child.
extern char** environ;

namespace snipvault::server::test {
namespace {

    using Clock = std::chrono::steady_clock;

    using LoadTest = ServerTest;
    using StoreLoadTest = StoreTest;

    TEST_P(StoreLoadTest, ConcurrentCataloguesAndPastesLoseNothing)
    {
        // 120 requests per thread, with every third one a catalogue request, gives 40 catalogue
        // requests and 80 pastes per thread, or 640 pastes in all.
        constexpr int kThreads = 8;
        constexpr int kRequestsPerThread = 120;
        constexpr int kClips = 10;
        const std::string alice = SignUp("alice@example.com");
        const std::string bob = SignUp("bob@example.com");
        const std::int64_t aliceId = UserId("alice@example.com");
        const std::int64_t team = mStore->CreateTeam("Shared");
        mStore->SetMembership(aliceId, team, TRole::rMember);
        mStore->SetMembership(UserId("bob@example.com"), team, TRole::rMember);
        std::int64_t project = 0;
        ASSERT_EQ(mStore->CreateProject(aliceId, team, "Common", project), TWriteResult::wrOk);
        std::vector<std::int64_t> clips;
        for (int i = 0; i < kClips; ++i) {
            clips.push_back(AddClip(aliceId, project, "clip " + std::to_string(i),
                "text of clip " + std::to_string(i)));
        }

        std::atomic<int> failures { 0 };
        std::vector<std::vector<int>> pastes(kThreads, std::vector<int>(kClips, 0));
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Even-numbered threads act as alice and odd-numbered threads as bob, so both
                // members of the shared team load the same project at once.
                const std::string& token = t % 2 == 0 ? alice : bob;
                httplib::Client client("127.0.0.1", mServer->Port());
                client.set_read_timeout(20, 0);
                // Only threads 0 and 4 reuse one connection; the other six open a fresh connection
                // for each request.
                client.set_keep_alive(t % 4 == 0);
                std::int64_t stamp = 0;
                // The deadline also ends the loop early; the assertion after the join reports
                // this, so a slow run is not mistaken for lost paste counts.
                for (int i = 0; i < kRequestsPerThread && Clock::now() < deadline; ++i) {
                    if (i % 3 == 0) {
                        auto reply = client.Get("/api/v1/clips?auth_token=" + token
                            + "&timestamp=" + std::to_string(stamp));
                        if (!reply || reply->status != 200) {
                            ++failures;
                            continue;
                        }
                        // Any reply other than up_to_date is a full catalogue. Its change counter
                        // must be positive and must never go back below the stamp this thread last
                        // sent.
                        if (reply->body != "{ \"up_to_date\": 1 }") {
                            const std::int64_t next = TimestampOf(reply->body);
                            failures += next <= 0 || next < stamp ? 1 : 0;
                            stamp = next;
                        }
                    } else {
                        // The clip is spread by thread and round; for example, t = 1 and i = 2
                        // gives (14 + 1) % 10 = 5.
                        const int which = (i * 7 + t) % kClips;
                        auto reply = client.Get("/api/v1/clips/" + std::to_string(clips[which])
                            + "/getcontent?auth_token=" + token + "&req_type=1");
                        if (!reply || reply->status != 200
                            || reply->body != "text of clip " + std::to_string(which)) {
                            ++failures;
                            continue;
                        }
                        // Each thread writes only its own row, so no lock is needed; the rows are
                        // summed after the join.
                        ++pastes[t][which];
                    }
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        // Join all threads first. Checking the clock then tells whether any loop was cut short.
        ASSERT_LT(Clock::now(), deadline) << "the load did not finish in time";
        EXPECT_EQ(failures.load(), 0);

        int total = 0;
        // The catalogue comes straight from the store, not over HTTP, so the counts are checked at
        // the source.
        const auto catalogue = mStore->Catalogue(aliceId);
        for (int c = 0; c < kClips; ++c) {
            int expected = 0;
            for (int t = 0; t < kThreads; ++t) {
                expected += pastes[t][c];
            }
            total += expected;
            for (const auto& clip : catalogue.mClips) {
                if (clip.mId == clips[c]) {
                    // The test expects each successful getcontent with req_type=1 to add exactly
                    // one to the clip's mSelectCount, with no lost updates when pastes race.
                    EXPECT_EQ(clip.mSelectCount, expected) << "clip " << c;
                }
            }
        }
        // 8 × (120 − 40) = 640. This holds only if every paste succeeded, which the failures check
        // above also requires.
        EXPECT_EQ(total, kThreads * (kRequestsPerThread - kRequestsPerThread / 3));
        // The stamp from bob's full catalogue, sent back with alice's token, must give up_to_date,
        // so both users share one change counter.
        const std::int64_t stamp = TimestampOf(Catalogue(bob));
        EXPECT_EQ(Catalogue(alice, stamp), "{ \"up_to_date\": 1 }")
            << "both see the same change counter";
    }

    // Reads the child's output until pMarker appears; empty on time-out or end of output.
    std::string ReadUntil(int pFd, const std::string& pMarker, std::string& pSoFar)
    {
        // pSoFar persists between calls and is searched from its start each time. Text read beyond
        // one marker stays available for a later marker, and asking for the same marker again
        // returns the same line.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (const auto at = pSoFar.find(pMarker); at != std::string::npos) {
                const auto end = pSoFar.find('\n', at);
                // A marker is accepted only once its line is complete. A half-read port number
                // such as "43" from "43127" is therefore never returned.
                if (end != std::string::npos) {
                    return pSoFar.substr(at + pMarker.size(), end - at - pMarker.size());
                }
            }
            pollfd poller { pFd, POLLIN, 0 };
            // The 200 ms poll keeps the loop checking the 20 s deadline even while the child
            // writes nothing.
            if (poll(&poller, 1, 200) > 0) {
                char buffer[512];
                const ssize_t got = read(pFd, buffer, sizeof buffer);
                // Zero means the child closed its output, for example because it exited; a
                // negative value is a read error. Neither can ever produce the marker.
                if (got <= 0) {
                    return {};
                }
                pSoFar.append(buffer, static_cast<std::size_t>(got));
            }
        }
        return {};
    }

    // A snipvault-server process with its standard output on a pipe; killed when it goes out of
    // scope.
    class ServerProcess {
    public:
        // The pipe is created with O_CLOEXEC so its descriptors do not leak into the child. dup2
        // clears that flag on the copy made at descriptor 1, so only the child's standard output
        // keeps the write end across exec.
        explicit ServerProcess(const std::vector<std::string>& pArguments)
        {
            int pipeFds[2];
            if (pipe2(pipeFds, O_CLOEXEC) != 0) {
                // When the pipe fails, both mPid and mOutput stay at -1. ReadUntil then returns
                // empty and Port returns 0, which the tests report with the child's output.
                return;
            }
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
            // posix_spawn, unlike posix_spawnp, does no PATH search, so argv[0] must be a usable
            // path to the binary.
            std::vector<std::string> arguments { SNIPVAULT_SERVER_BINARY };
            arguments.insert(arguments.end(), pArguments.begin(), pArguments.end());
            std::vector<char*> argv;
            for (auto& argument : arguments) {
                // The pointers point into the strings held by arguments, which stay alive until
                // posix_spawn has returned.
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            // On failure mPid becomes -1, so ReadUntil and Kill do nothing. The read end is still
            // kept and later closed by the destructor.
            if (posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
                mPid = -1;
            }
            posix_spawn_file_actions_destroy(&actions);
            // The parent must close its copy of the write end. Otherwise read would never see end
            // of output after the child dies, and ReadUntil would wait out its full 20 s.
            close(pipeFds[1]);
            mOutput = pipeFds[0];
        }
        ~ServerProcess()
        {
            Kill();
            if (mOutput >= 0) {
                close(mOutput);
            }
        }
        ServerProcess(const ServerProcess&) = delete;
        ServerProcess& operator=(const ServerProcess&) = delete;

        // The rest of the output line that holds pMarker; empty when it does not come.
        std::string ReadUntil(const std::string& pMarker)
        {
            // All calls share mSeen, so markers may be asked for in any order as long as their
            // lines have been printed.
            return mPid > 0 ? test::ReadUntil(mOutput, pMarker, mSeen) : std::string();
        }
        // The port it listens on (from its start-up line); 0 when it did not start.
        int Port()
        {
            // atoi stops at the first character that is not a digit, so a line ending "43127/"
            // still gives 43127.
            const std::string rest = ReadUntil("listening on http://127.0.0.1:");
            return rest.empty() ? 0 : std::atoi(rest.c_str());
        }
        const std::string& Output() const { return mSeen; }
        // SIGKILL stops the child at once with no clean-up, which the kill test depends on.
        // waitpid reaps it, and resetting mPid makes a second call, such as the one in the
        // destructor, do nothing.
        void Kill()
        {
            if (mPid > 0) {
                kill(mPid, SIGKILL);
                waitpid(mPid, nullptr, 0);
                mPid = -1;
            }
        }

    private:
        pid_t mPid = -1;
        int mOutput = -1;
        std::string mSeen;
    };

    // Median time of pCount catalogue requests, each on a fresh connection; a failed request counts
    // as a minute.
    Clock::duration MedianCatalogueTime(int pPort, const std::string& pToken, int pCount)
    {
        // A new client on each round makes every timed request include connecting, which is where
        // a starved accept or worker pool would show.
        std::vector<Clock::duration> times;
        for (int i = 0; i < pCount; ++i) {
            httplib::Client client("127.0.0.1", pPort);
            client.set_read_timeout(5, 0);
            client.set_connection_timeout(5, 0);
            const auto start = Clock::now();
            auto reply = client.Get("/api/v1/clips?auth_token=" + pToken + "&timestamp=0");
            // A failure counts as a minute, so it sorts above every real time. With 11 requests,
            // up to five failures leave the median at a real time.
            times.push_back(
                reply && reply->status == 200 ? Clock::now() - start : std::chrono::minutes(1));
        }
        std::sort(times.begin(), times.end());
        // pCount must be at least one; the middle element of the sorted times is the median, index
        // 5 for 11.
        return times[times.size() / 2];
    }

    TEST_F(LoadTest, SlowClientsDoNotStarveTheApi)
    {
        constexpr int kSlowClients = 64; // eight times the request workers
        const std::string token = SignUp("alice@example.com");
        const std::int64_t userId = UserId("alice@example.com");
        for (int i = 0; i < 50; ++i) {
            AddClip(userId, PersonalProject(token), "clip " + std::to_string(i), "text");
        }
        // Measured before any slow client connects, this baseline is what the starved time is
        // compared with.
        const auto normal = MedianCatalogueTime(mServer->Port(), token, 11);

        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < kSlowClients; ++i) {
            slow.push_back(std::make_unique<RawConnection>(mServer->Port()));
            // Only the first byte of the request line is sent here; the trickle thread then sends
            // the rest, starting at "ET".
            ASSERT_TRUE(slow.back()->Send("G"));
        }
        // One more byte of the request line every quarter of a second, for a bounded time.
        std::atomic<bool> stop { false };
        // The line has no closing CRLF, so none of the 64 requests ever completes while the
        // catalogue timings are taken.
        std::thread trickle([&] {
            const std::string line
                = "ET /api/v1/clips?auth_token=" + token + "&timestamp=0 HTTP/1.1";
            for (std::size_t at = 0; at < line.size() && !stop; ++at) {
                for (auto& connection : slow) {
                    connection->Send(line.substr(at, 1));
                }
                // The quarter-second wait is split into 10 ms steps that check stop, so join
                // returns soon after the timing ends and does not wait for the whole line.
                for (int wait = 0; wait < 25 && !stop; ++wait) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
        });
        // Half a second gives two more bytes per slow connection, so every connection has reached
        // the server before the timed requests start.
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // all of them connected
        const auto starved = MedianCatalogueTime(mServer->Port(), token, 11);
        stop = true;
        trickle.join();
        // The slow connections are destroyed right after the timing, before the assertion, instead
        // of at the end of the test.
        slow.clear();

        // Converting through microseconds keeps fractional milliseconds in the failure message.
        const auto ms = [](Clock::duration pTime) {
            return std::chrono::duration_cast<std::chrono::microseconds>(pTime).count() / 1000.0;
        };
        // Within a small factor of normal (plus a little for the threads of the slow clients).
        EXPECT_LT(starved, normal * 5 + std::chrono::milliseconds(20))
            << "normal " << ms(normal) << " ms, with " << kSlowClients << " slow clients "
            << ms(starved) << " ms";
    }

    TEST(ServerKill, KilledWhileWritingLeavesAConsistentDatabase)
    {
        // Each run uses its own folder under the test home, and clips.sqlite is the file the child
        // writes.
        const std::string folder = snipvault::test::TestHomePath() + "/kill";
        std::filesystem::create_directories(folder);
        const std::string db = folder + "/clips.sqlite";
        // Port 0 lets the system choose a free port, which the child prints in its listening line.
        // --demo makes it print the demo password that is read next.
        ServerProcess server({ "--db", db, "--listen", "127.0.0.1:0", "--demo", "--quiet" });
        // Because ReadUntil keeps everything it reads, the password and listening lines may appear
        // in either order.
        const std::string password = server.ReadUntil("password: ");
        const int port = server.Port();
        ASSERT_FALSE(password.empty()) << server.Output();
        ASSERT_GT(port, 0) << server.Output();
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(10, 0);
        // The demo account's email is fixed; only its password comes from the child's output.
        auto login = client.Post("/api/v1/sessions",
            "{\"user\":{\"email\":\"demo@snipvault.test\",\"password\":\"" + password + "\"}}",
            "application/json");
        ASSERT_TRUE(login && login->status == 201);
        rapidjson::Document answer;
        answer.Parse(login->body.c_str());
        const std::string token = answer["token"].GetString();
        rapidjson::Document catalogue;
        auto reply = client.Get("/api/v1/clips?auth_token=" + token + "&timestamp=0");
        ASSERT_TRUE(reply);
        catalogue.Parse(reply->body.c_str());
        // The demo user's first project becomes the target of every clip the writers add.
        const std::int64_t project = catalogue["projects"][0]["id"].GetInt64();

        std::mutex mutex;
        std::vector<std::string> acknowledged;
        std::atomic<bool> stop { false };
        std::vector<std::thread> writers;
        // Four writers post contents of the form kill-test t-i that never repeat. A clip is
        // recorded as acknowledged only after a 201 reply, and the record is made under the mutex.
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([&, t] {
                httplib::Client writer("127.0.0.1", port);
                writer.set_read_timeout(10, 0);
                for (int i = 0; !stop; ++i) {
                    const std::string content
                        = "kill-test " + std::to_string(t) + "-" + std::to_string(i);
                    auto added = writer.Post("/api/v1/clips/new",
                        "{\"auth_token\":\"" + token + "\",\"team_id\":-1,\"project_id\":"
                            + std::to_string(project) + ",\"content\":\"" + content + "\"}",
                        "application/json");
                    // Once the server is killed, requests return no reply, so the writer ends
                    // instead of retrying a dead port.
                    if (!added) {
                        return;
                    }
                    if (added->status == 201) {
                        std::lock_guard lock(mutex);
                        acknowledged.push_back(content);
                    }
                }
            });
        }
        // The loop waits for 150 acknowledged writes or 10 s, polling every 20 ms, so the kill
        // lands while writes are still arriving.
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard lock(mutex);
            if (acknowledged.size() >= 150) {
                break;
            }
        }
        // The server is killed before stop is set, so writers are most likely mid-request when the
        // process dies.
        server.Kill();
        stop = true;
        for (auto& writer : writers) {
            writer.join();
        }
        // With fewer than 20 acknowledged writes the kill proves too little, so the test stops
        // here.
        ASSERT_GE(acknowledged.size(), 20u);

        sqlite3* handle = nullptr;
        // Opening without SQLITE_OPEN_CREATE fails if the file is missing. Read-write access lets
        // SQLite roll back any hot journal the killed process left.
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        std::string integrity;
        // The callback appends the first column of each row. A sound database returns the single
        // row "ok", so any reported problem makes the string differ.
        sqlite3_exec(
            handle, "PRAGMA integrity_check",
            [](void* pOut, int, char** pValues, char**) {
                *static_cast<std::string*>(pOut) += pValues[0];
                return 0;
            },
            &integrity, nullptr);
        EXPECT_EQ(integrity, "ok");
        std::set<std::string> stored;
        sqlite3_stmt* statement = nullptr;
        // The LIKE pattern keeps only rows written by the writers, not the demo data.
        sqlite3_prepare_v2(handle, "SELECT content FROM clips WHERE content LIKE 'kill-test %'", -1,
            &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            stored.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        sqlite3_close(handle);
        // Every write the server acknowledged before the kill must be in the file; writes that
        // landed without a reply may also be present.
        for (const auto& content : acknowledged) {
            EXPECT_TRUE(stored.count(content)) << content << " was acknowledged but is gone";
        }
        // The service starts again on the same file.
        TSqliteStore reopened(db, THashCost::hcMinimal, 3600);
        EXPECT_GE(reopened.Catalogue(*reopened.FindUser("demo@snipvault.test")).mClips.size(),
            acknowledged.size());
    }

    std::string LogInBody(const std::string& pEmail, const std::string& pPassword)
    {
        // The values are put in without escaping, so they must contain no quotes or backslashes;
        // the emails and passwords used here contain none.
        return "{\"user\":{\"email\":\"" + pEmail + "\",\"password\":\"" + pPassword + "\"}}";
    }

    // Two service processes on one PostgreSQL database act as one service: a session made by one
    // works on the other, paste counts and uploads from both add up, both hand out the same change
    // counter, and failed log-ins on either count against one limit.
    TEST(TwoProcesses, OnePostgresDatabaseServesAsOneService)
    {
        constexpr int kUsers = 4;
        constexpr int kClips = 6;
        constexpr int kThreads = 8;
        constexpr int kRounds = 36;
        std::string db;
        try {
            // When no PostgreSQL database can be made, FAIL records the error and returns from the
            // test.
            db = snipvault::test::TPgCluster::Shared().NewDatabase();
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
        // This store runs in the test process. It sets up the data before the servers start and
        // checks the results after they are loaded.
        const auto store = OpenServerStore(db, THashCost::hcMinimal, 3600);
        const auto email
            = [](int pUser) { return "user" + std::to_string(pUser) + "@example.com"; };
        const std::int64_t team = store->CreateTeam("Shared");
        std::int64_t project = 0;
        std::int64_t firstUser = 0;
        for (int u = 0; u < kUsers; ++u) {
            // Each user's password is "password of" followed by the email, which the threads
            // rebuild when they log in.
            const auto id = store->CreateUser(email(u), "password of " + email(u), false);
            ASSERT_TRUE(id);
            ASSERT_TRUE(store->SetMembership(*id, team, TRole::rMember));
            if (u == 0) {
                firstUser = *id;
                ASSERT_EQ(store->CreateProject(*id, team, "Common", project), TWriteResult::wrOk);
            }
        }
        std::vector<std::int64_t> clips;
        for (int c = 0; c < kClips; ++c) {
            std::int64_t id = 0;
            ASSERT_EQ(
                store->AddClip(firstUser,
                    { project, "clip " + std::to_string(c), "", {}, "text " + std::to_string(c) },
                    id),
                TWriteResult::wrOk);
            clips.push_back(id);
        }

        // Both processes get the same database and four request threads each; port 0 lets each
        // pick its own port.
        ServerProcess first({ "--db", db, "--listen", "127.0.0.1:0", "--quiet", "--threads", "4" });
        ServerProcess second(
            { "--db", db, "--listen", "127.0.0.1:0", "--quiet", "--threads", "4" });
        const int ports[2] = { first.Port(), second.Port() };
        ASSERT_GT(ports[0], 0) << first.Output();
        ASSERT_GT(ports[1], 0) << second.Output();

        std::atomic<int> failures { 0 };
        std::vector<std::vector<int>> pastes(kThreads, std::vector<int>(kClips, 0));
        std::vector<std::vector<std::string>> uploads(kThreads);
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::vector<std::unique_ptr<httplib::Client>> clients;
                for (const int port : ports) {
                    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
                    clients.back()->set_read_timeout(30, 0);
                    // Even-numbered threads keep their connections open, and odd-numbered threads
                    // reconnect for each request.
                    clients.back()->set_keep_alive(t % 2 == 0);
                }
                // With 8 threads and 4 users, two threads log in as each user, so each user holds
                // two sessions.
                const std::string user = email(t % kUsers);
                // Logged in on one process, used on both.
                auto login = clients[t % 2]->Post(
                    "/api/v1/sessions", LogInBody(user, "password of " + user), "application/json");
                if (!login || login->status != 201) {
                    ++failures;
                    return;
                }
                rapidjson::Document answer;
                answer.Parse(login->body.c_str());
                const std::string token = answer["token"].GetString();
                for (int i = 0; i < kRounds && Clock::now() < deadline; ++i) {
                    httplib::Client& client = *clients[(t + i) % 2];
                    // Rounds cycle upload, paste, catalogue. Over 36 rounds that is 12 of each per
                    // thread.
                    if (i % 3 == 0) {
                        const std::string content
                            = "upload " + std::to_string(t) + "-" + std::to_string(i);
                        auto added = client.Post("/api/v1/clips/new",
                            "{\"auth_token\":\"" + token + "\",\"team_id\":" + std::to_string(team)
                                + ",\"project_id\":" + std::to_string(project) + ",\"content\":\""
                                + content + "\"}",
                            "application/json");
                        if (!added || added->status != 201) {
                            ++failures;
                            continue;
                        }
                        uploads[t].push_back(content);
                    } else if (i % 3 == 1) {
                        // For example, t = 3 and i = 4 paste clip (3 + 4) % 6 = 1.
                        const int which = (t + i) % kClips;
                        auto text = client.Get("/api/v1/clips/" + std::to_string(clips[which])
                            + "/getcontent?auth_token=" + token + "&req_type=1");
                        if (!text || text->status != 200
                            || text->body != "text " + std::to_string(which)) {
                            ++failures;
                            continue;
                        }
                        ++pastes[t][which];
                    } else {
                        auto catalogue
                            = client.Get("/api/v1/clips?auth_token=" + token + "&timestamp=0");
                        failures += !catalogue || catalogue->status != 200
                                || TimestampOf(catalogue->body) <= 0
                            ? 1
                            : 0;
                    }
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        ASSERT_LT(Clock::now(), deadline) << "the load did not finish in time";
        EXPECT_EQ(failures.load(), 0);

        const TCatalogue catalogue = store->Catalogue(firstUser);
        std::map<std::int64_t, std::int64_t> counts;
        std::set<std::string> names;
        // The upload requests send only content, and the check below looks each content up among
        // clip names. The test therefore expects the service to name a new clip after its content.
        for (const auto& clip : catalogue.mClips) {
            counts[clip.mId] = clip.mSelectCount;
            names.insert(clip.mName);
        }
        for (int c = 0; c < kClips; ++c) {
            int expected = 0;
            for (int t = 0; t < kThreads; ++t) {
                expected += pastes[t][c];
            }
            // A clip missing from the catalogue reads as 0 through operator[] and fails whenever
            // any paste of it succeeded.
            EXPECT_EQ(counts[clips[c]], expected) << "paste count of clip " << c;
        }
        std::size_t uploaded = 0;
        for (const auto& contents : uploads) {
            uploaded += contents.size();
            for (const auto& content : contents) {
                EXPECT_TRUE(names.count(content)) << content << " was acknowledged but is gone";
            }
        }
        // Uploads happen at i = 0, 3, …, 33, which is (36 + 2) / 3 = 12 per thread, so 96 in all.
        EXPECT_EQ(uploaded, std::size_t { kThreads } * ((kRounds + 2) / 3));
        // 6 starting clips plus 96 uploads gives 102, so neither process stored an upload twice.
        EXPECT_EQ(catalogue.mClips.size(), kClips + uploaded);

        // One change counter: what one process hands out is up to date on the other.
        const std::string token = store->CreateSession(firstUser).mToken;
        httplib::Client a("127.0.0.1", ports[0]);
        httplib::Client b("127.0.0.1", ports[1]);
        auto full = a.Get("/api/v1/clips?auth_token=" + token + "&timestamp=0");
        ASSERT_TRUE(full && full->status == 200);
        // The counter from process a must match the store's own stamp, and process b must then
        // call it up to date.
        EXPECT_EQ(TimestampOf(full->body), catalogue.mStamp);
        auto same = b.Get("/api/v1/clips?auth_token=" + token
            + "&timestamp=" + std::to_string(TimestampOf(full->body)));
        ASSERT_TRUE(same);
        EXPECT_EQ(same->body, "{ \"up_to_date\": 1 }");

        // Failed log-ins on either process count against the one limit of the account.
        int refused = 0;
        // Wrong passwords alternate between the processes, five on each, and each must be refused
        // with 401.
        for (int i = 0; i < 10; ++i) {
            auto wrong
                = (i % 2 == 0 ? a : b)
                      .Post("/api/v1/sessions", LogInBody(email(0), "wrong"), "application/json");
            refused += wrong && wrong->status == 401 ? 1 : 0;
        }
        EXPECT_EQ(refused, 10);
        // After those ten failures, the right password is refused with 429 on both processes, so
        // failures counted on either process block log-ins on both.
        for (httplib::Client* client : { &a, &b }) {
            auto limited = client->Post("/api/v1/sessions",
                LogInBody(email(0), "password of " + email(0)), "application/json");
            ASSERT_TRUE(limited);
            EXPECT_EQ(limited->status, 429);
        }
    }

    // Runs StoreLoadTest once for each store that AllStores yields, naming each case with
    // StoreName.
    INSTANTIATE_TEST_SUITE_P(Stores, StoreLoadTest, AllStores(), StoreName);

} // namespace
} // namespace snipvault::server::test
