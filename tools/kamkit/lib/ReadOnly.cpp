// The read-only switch of a database, set through the engine's attach parameters.
#include <firebird/Interface.h>

#include <stdexcept>
#include <string>

#include "TaskDatabase.h"

namespace kamkit {

// Attaches with the read-only parameter and detaches again; no SQL is run. The engine makes this
// change only with exclusive access, so other connections to the file must be closed first.
void MarkReadOnly(const std::string& path, const std::string& password) {
    using namespace Firebird;
    IMaster* master = fb_get_master_interface();
    IStatus* raw = master->getStatus();
    ThrowStatusWrapper st(raw);
    IXpbBuilder* dpb = nullptr;
    IProvider* prov = nullptr;
    try {
        dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&st, isc_dpb_password, password.c_str());
        dpb->insertInt(&st, isc_dpb_set_db_readonly, 1);
        prov = master->getDispatcher();
        // The attach call itself makes the change, so a wrong password or a file in use fails
        // here.
        IAttachment* att =
            prov->attachDatabase(&st, path.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        att->detach(&st);
        prov->release();
        dpb->dispose();
        raw->dispose();
    } catch (const FbException& e) {
        char buf[1024];
        master->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
        // Both pointers start as null, so only what was obtained before the failure is released.
        if (prov) prov->release();
        if (dpb) dpb->dispose();
        raw->dispose();
        throw std::runtime_error(std::string("cannot mark the task database read-only: ") + buf);
    }
}

}  // namespace kamkit
