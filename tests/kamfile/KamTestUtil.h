// Helpers of the task database file tests: files, a sample database, its rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dm::kamtest {

inline constexpr char kTestPageKey[] = "kamfile test page key";

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& data);
std::vector<std::string> FolderEntries(const std::string& dir);

// Deterministic pseudo-random bytes.
std::string RandomBytes(std::size_t n, std::uint32_t seed);

// Creates a database with a table of numbered rows, text and binary blobs (some spanning several
// blocks) and a generated filler until the file has at least minBytes.
void CreateSampleDb(const std::string& path, int rows, std::uint64_t minBytes = 0);
// Marks the database read-only (attach with isc_dpb_set_db_readonly) and detaches.
void MarkReadOnly(const std::string& path);
// Every row of every user table, each as one string, in a fixed order.
std::vector<std::string> DumpRows(const std::string& path);

// Totals the engine computes over every row and blob of the sample (count, hashes, lengths), read
// with its own attachment and a read-only read-committed transaction. Concurrent snapshot
// transactions on a read-only database can see no rows at all in this engine version, so
// concurrency checks use this form.
std::vector<long long> EngineTotals(const std::string& path);

}  // namespace dm::kamtest
