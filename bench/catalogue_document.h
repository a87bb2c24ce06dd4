#pragma once

// The catalogue document the benchmarks read, as the service sends it: about 100 clips per
// project, 20 projects per team, up to three tags per clip, some ids sent as strings.

#include <QByteArray>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

namespace snipvault::bench {

inline QByteArray MakeCatalogueDocument(int pClips)
{
    static const char* const kWords[] = { "invoice", "Greeting", "follow-up", "refund", "Shipping",
        "address", "thanks", "apology", "Meeting", "signature", "pricing", "welcome", "reminder",
        "Support", "delay", "Café", "schedule", "order", "contract", "survey" };
    std::mt19937 random(static_cast<unsigned>(pClips));
    const auto word = [&] { return std::string(kWords[random() % std::size(kWords)]); };
    const int projects = std::max(1, pClips / 100);
    const int teams = std::max(1, projects / 20);
    // Built straight into the body, reserved up front, so that building it does not raise the
    // memory peak that bench_memory measures.
    QByteArray json;
    json.reserve(static_cast<qsizetype>(pClips) * 200 + 4096);
    const auto add = [&](const std::string& pText) {
        json.append(pText.data(), static_cast<qsizetype>(pText.size()));
    };
    add("{\"teams\": [");
    for (int i = 0; i < teams; ++i) {
        add((i ? ",\n" : "") + std::string("{\"id\": ") + std::to_string(i + 1)
            + ", \"name\": \"Team " + word() + " " + std::to_string(i) + "\"}");
    }
    add("],\n\"projects\": [");
    for (int i = 0; i < projects; ++i) {
        add((i ? ",\n" : "") + std::string("{\"id\": ") + std::to_string(1000 + i)
            + ", \"name\": \"" + word() + " project " + std::to_string(i)
            + "\", \"team_id\": " + std::to_string(1 + i % teams) + "}");
    }
    add("],\n\"clips\": [");
    for (int i = 0; i < pClips; ++i) {
        const bool idAsText = i % 7 == 0;
        std::string clip = (i ? ",\n" : "") + std::string("{\"id\": ") + (idAsText ? "\"" : "")
            + std::to_string(100000 + i) + (idAsText ? "\"" : "") + ", \"name\": \"" + word() + " "
            + word() + " for customer " + std::to_string(i) + "\", \"abbrev\": \"k"
            + std::to_string(i) + "\", \"selectcount\": " + std::to_string(random() % 500)
            + ", \"tags\": [";
        const int tags = static_cast<int>(random() % 4);
        for (int t = 0; t < tags; ++t) {
            clip += (t ? ", \"" : "\"") + word() + "\"";
        }
        clip += "], \"project_id\": " + std::to_string(1000 + i % projects)
            + ", \"team_id\": " + std::to_string(1 + (i % projects) % teams) + "}";
        add(clip);
    }
    add("],\n\"delay\": 3600, \"timestamp\": 1700000000}");
    return json;
}

} // namespace snipvault::bench
