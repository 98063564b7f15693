/*
 * Builds the databases the tests read and turns files, folders and rows into plain values that can
 * be compared with ==. CreateSampleDb and DumpRows work through the db wrappers, while
 * MarkReadOnly and EngineTotals call the Firebird interfaces directly, so they free what they
 * obtain by hand and rethrow engine errors as std::runtime_error. A sample is created first, then
 * marked read-only, and only then copied or read. Content comes from fixed formulas and seeds, so
 * two runs insert the same rows.
 */
#include "KamTestUtil.h"

#include <dirent.h>
#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "DbTestEnv.h"
#include "db/Database.h"

namespace dm::kamtest {

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    // For an empty file this only sets the fail bit of the string stream, which does not throw,
    // and the result is an empty string.
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // One check covers both steps, because writing to a stream that did not open fails as well.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) throw std::runtime_error("cannot list " + dir);
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        // Hidden files are kept, so a stray temporary file shows up in the tests that compare the
        // whole list.
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    // readdir promises no order, and callers compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    // The number sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes
    // with each standard library.
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Fills t_items with rows of varied size, then adds filler until the file reaches minBytes; with 0
// the filler table stays empty.
void CreateSampleDb(const std::string& path, int rows, std::uint64_t minBytes) {
    db::Connection c;
    c.create(test::LocalDb(path));
    c.executeImmediate(
        "create table t_items (id integer not null primary key, name varchar(120), "
        "body blob sub_type 1, pic blob sub_type 0)");
    c.executeImmediate("create table t_filler (id integer not null primary key, data blob sub_type 0)");
    {
        db::Transaction tx(c);
        tx.begin();
        for (int i = 1; i <= rows; ++i) {
            db::Statement s(tx, "insert into t_items (id, name, body, pic) values (?, ?, ?, ?)");
            s.bindInt(0, i);
            s.bindBytes(
                1, "item " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 50), 'x'));
            std::string body;
            // Row 1 gets 40 + 37 = 77 lines, row 7 gets 40 + 259 = 299; the remainder keeps the
            // count below 440.
            for (int k = 0; k < 40 + (i * 37) % 400; ++k)
                body += "line " + std::to_string(k) + " of " + std::to_string(i) + "\n";
            s.bindBlob(2, body);
            // Rows 7, 14 and so on have no picture, so the null path is read back too. Otherwise
            // the size varies with the row: row 1 gets 500 + 7919 = 8419 bytes, and row 5, under
            // the larger limit for multiples of five, gets 500 + 39595 = 40095.
            if (i % 7 == 0)
                s.bindNull(3);
            else
                s.bindBlob(
                    3, RandomBytes(static_cast<std::size_t>(500 + (i * 7919) % (i % 5 == 0 ? 150000 : 9000)),
                                   static_cast<std::uint32_t>(i)));
            s.execute();
        }
        tx.commit();
    }
    int id = 0;
    while (minBytes > 0) {
        // Detached before measuring, so that the size is taken from a file the engine has let go
        // of. Each further round adds 64 blobs of 16384 bytes, 1 MiB of data.
        c.detach();
        std::ifstream f(path, std::ios::binary | std::ios::ate);
        if (static_cast<std::uint64_t>(f.tellg()) >= minBytes) break;
        c.attach(test::LocalDb(path));
        db::Transaction tx(c);
        tx.begin();
        for (int k = 0; k < 64; ++k) {
            db::Statement s(tx, "insert into t_filler (id, data) values (?, ?)");
            // The id runs on across rounds, which keeps the primary key unique.
            s.bindInt(0, ++id);
            s.bindBlob(1, RandomBytes(16384, static_cast<std::uint32_t>(100000 + id)));
            s.execute();
        }
        tx.commit();
    }
    c.detach();
}

// The flag is a property of the database set by attaching with it, so attaching and detaching is
// the whole job. The file must not be in use by another attachment.
void MarkReadOnly(const std::string& path) {
    using namespace Firebird;
    IMaster* master = fb_get_master_interface();
    IStatus* raw = master->getStatus();
    ThrowStatusWrapper st(raw);
    IProvider* prov = master->getDispatcher();
    IXpbBuilder* dpb = nullptr;
    try {
        dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&st, isc_dpb_password, "masterkey");
        dpb->insertInt(&st, isc_dpb_set_db_readonly, 1);
        IAttachment* att =
            prov->attachDatabase(&st, path.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        att->detach(&st);
    } catch (const FbException& e) {
        char buf[1024];
        master->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
        // Still null if getting the builder was what failed.
        if (dpb) dpb->dispose();
        prov->release();
        raw->dispose();
        throw std::runtime_error(buf);
    }
    dpb->dispose();
    prov->release();
    raw->dispose();
}

// Gives one string per row, items first and filler after them, both ordered by id so that two
// dumps can be compared directly. A file the engine cannot open makes attach throw, which the
// tests with bad files depend on.
std::vector<std::string> DumpRows(const std::string& path) {
    db::Connection c;
    c.attach(test::LocalDb(path));
    std::vector<std::string> out;
    {
        db::Transaction tx(c);
        tx.begin();
        for (const db::Row& r : db::Query(tx, "select id, name, body, pic from t_items order by id"))
            out.push_back(std::to_string(r.int32("id")) + "|" + r.bytes("name") + "|" + r.blob("body") + "|" +
                          (r.isNull("pic") ? std::string("<null>") : r.blob("pic")));
        for (const db::Row& r : db::Query(tx, "select id, data from t_filler order by id"))
            out.push_back(std::to_string(r.int32("id")) + "|" + r.blob("data"));
        tx.commit();
    }
    c.detach();
    return out;
}

// Lets the engine compute the totals and returns one number per column, or an empty vector if no
// row was fetched.
std::vector<long long> EngineTotals(const std::string& path) {
    using namespace Firebird;
    IMaster* master = fb_get_master_interface();
    IStatus* raw = master->getStatus();
    ThrowStatusWrapper st(raw);
    IProvider* prov = master->getDispatcher();
    IXpbBuilder* dpb = nullptr;
    IAttachment* att = nullptr;
    std::vector<long long> out;
    try {
        dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&st, isc_dpb_password, "masterkey");
        att = prov->attachDatabase(&st, path.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                     isc_tpb_rec_version};
        ITransaction* tra = att->startTransaction(&st, sizeof tpb, tpb);
        // The remainder keeps each hash term below 1000003 in size, so the sums stay small.
        // Aggregates skip nulls, so rows without a picture add nothing to the picture sums.
        const char* sql =
            "select count(*), sum(mod(hash(name), 1000003)), sum(mod(hash(body), 1000003)), "
            "sum(mod(hash(pic), 1000003)), sum(octet_length(pic)), "
            "(select count(*) from t_filler), (select sum(mod(hash(data), 1000003)) from t_filler) from "
            "t_items";
        IStatement* stmt = att->prepare(&st, tra, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* meta = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> buf(meta->getMessageLength(&st));
        IResultSet* rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
        if (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
            for (unsigned i = 0; i < meta->getCount(&st); ++i) {
                // The null flag is a short in the message buffer, non-zero for null. A null column
                // is returned as 0: with an empty t_filler the count is 0 and the sum over it is
                // null, so the last two values are both 0.
                const bool null = *reinterpret_cast<short*>(&buf[meta->getNullOffset(&st, i)]) != 0;
                long long v = 0;
                if (!null) std::memcpy(&v, &buf[meta->getOffset(&st, i)], sizeof v);
                out.push_back(v);
            }
        }
        // Released from the inside out, cursor and statement before the transaction, and the
        // transaction before the attachment.
        rs->close(&st);
        meta->release();
        stmt->free(&st);
        tra->commit(&st);
        att->detach(&st);
        // A successful detach has released the attachment, so the pointer must not be used again.
        att = nullptr;
    } catch (const FbException& e) {
        char text[1024];
        master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        if (att) att->release();
        if (dpb) dpb->dispose();
        prov->release();
        raw->dispose();
        throw std::runtime_error(text);
    }
    dpb->dispose();
    prov->release();
    raw->dispose();
    return out;
}

}  // namespace dm::kamtest
