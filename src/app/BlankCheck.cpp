/*
 * Tries the blank results database by copying it out of the key file, attaching the copy and
 * comparing its resversion with kResVersion. Each failing step puts its cause in *error and
 * returns false; the temporary folder goes with dir when the function returns.
 */
#include "app/BlankCheck.h"

#include <QDir>
#include <QTemporaryDir>
#include <exception>

#include "content/CryptUnit.h"
#include "db/Database.h"
#include "signin/SignIn.h"

namespace dm {

bool CheckBlankResBase(const std::string& keyFilePath, const std::string& enginePassword,
                       std::string* error) {
    const QTemporaryDir dir(QDir::tempPath() + "/dalmirot-blank-XXXXXX");
    if (!dir.isValid()) {
        *error = "no temporary folder for the blank results database";
        return false;
    }
    const std::string copy = dir.filePath("blank.res").toStdString();
    if (!CreateBlankResBase(keyFilePath, copy)) {
        *error = "the blank results database cannot be copied out of the key file";
        return false;
    }
    db::Connection c;
    try {
        db::ConnectParams p;
        p.database = copy;
        p.password = enginePassword;
        p.noDbTriggers = db::IsSysdba(p.user);
        c.attach(p);
        std::string version;
        // Without a versions table, or with an empty one, version is compared below as an empty
        // string; with several rows the last one read counts.
        if (db::ExistsFBTable(c, "versions")) {
            db::Transaction tx(c);
            tx.begin();
            for (const db::Row& r : db::Query(tx, "select resversion from versions"))
                version = r.bytes("resversion");
            tx.commit();
        }
        // Detached before dir is destroyed, so the connection is closed when the folder with the
        // copy is deleted.
        c.detach();
        if (version != kResVersion) {
            *error = "the blank results database is of version '" + version + "'";
            return false;
        }
    } catch (const std::exception& e) {
        c.detach();
        *error = e.what();
        return false;
    }
    return true;
}

}  // namespace dm
