// The preview service's state machines, read from the JSON file that a host or the product's data folders may hold:
// each machine's states, transitions, actions and extensions. Machines that load are then looked up as the service
// looks them up.
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMFactory.h"
#include "Fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const CFURLPtr url = KXFuzzWriteFile(bytes, size, KXPreviewSvcFSMFactory::kFileName);
    KXPreviewSvcFSMFactory factory(nullptr);
    factory.loadFile(KXQtPath(url->path()));
    for (const auto& machine : factory.machines()) {
        for (const QString& extension : machine->extensions())
            factory.getStateMachine(extension, QStringLiteral("default"));
        factory.getStateMachine(machine->name());
    }
    return 0;
}
