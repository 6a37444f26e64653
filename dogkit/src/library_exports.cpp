// The exports that set the library up, open handles and run the stage-one notifier, and the
// Linux additions: the message sink and the wait for the notifier's end.
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "device_handles.h"
#include "dogkit_api.h"
#include "export_boundary.h"
#include "message_sink.h"
#include "messages.h"
#include "notifier.h"
#include "watchdog_requests.h"

using namespace sentrim::dogkit;

namespace {

constexpr uint32_t kLibraryVersion = 0x00000001;  // 0.1

// Leaves `device` and `showMessages` alone: the second is the caller's input, which initFailed
// reads later.
void setDefaults(WdtControl& control) {
    control.flags[0] = 0;
    control.flags[1] = 0;
    control.flags[2] = 0;
    control.setting1 = 0;
    control.setting2 = 20;
    control.preload1 = 0xFFFFF;
    control.preload2 = 200;
    control.initError = 0;
    control.trailing1 = 1;
    control.trailing2 = 0;
}

// Records why the initialisation failed, shows the message when the caller asked for messages,
// and returns the null handle.
void* initFailed(WdtControl& control, int32_t code, const char* message) {
    if (control.showMessages == 1) {
        showMessage(kLibraryCaption, message);
    }
    control.initError = code;
    return nullptr;
}

// Takes -1 for an event that was not created. errno is saved around the closes because close may
// overwrite the error that led here.
void closeEvents(int notification, int cancel) {
    const int error = errno;
    if (notification >= 0) {
        ::close(notification);
    }
    if (cancel >= 0) {
        ::close(cancel);
    }
    errno = error;
}

// Runs in steps, each with its own initError code: 1 for the device, 2 for either event, 3 for the
// hand-over to the driver, 4 for the shared event object. Each failure closes the events made so
// far, but the device connection stays open, since the handle table never gives one up.
void* initLibrary(WdtControl& control) {
    setDefaults(control);
    void* handle = openDeviceHandle();
    if (handle == nullptr) {
        return initFailed(control, 1, kDeviceHandleFailed);
    }
    // Stored before the later steps, so after codes 2 to 4 the record holds the descriptor's
    // number although the function returns null.
    control.device = handleNumber(handle);

    const int notification = createEvent();
    if (notification < 0) {
        return initFailed(control, 2, kNotificationEventFailed);
    }
    const int cancel = createEvent();
    if (cancel < 0) {
        closeEvents(notification, -1);
        return initFailed(control, 2, kCancelEventFailed);
    }
    // The event goes over twice: as its number inside the block and as the descriptor that travels
    // with the request.
    const RequestBlock block = notificationEventBlock(static_cast<uint32_t>(notification));
    if (!sendRequest(handle, kSetNotificationEvent, block, {}, 0, notification)) {
        closeEvents(notification, cancel);
        return initFailed(control, 3, kEventHandOverFailed);
    }
    std::shared_ptr<NotifierEvents> events;
    try {
        // From here the object owns both descriptors and closes them in its destructor. If the
        // allocation fails nothing owns them yet, so the handler has to close them itself.
        events = std::make_shared<NotifierEvents>(notification, cancel);
    } catch (const std::bad_alloc&) {
        closeEvents(notification, cancel);
        errno = ENOMEM;
        return initFailed(control, 4, kGateFailed);
    }
    // Done last, so a failed initialisation leaves the events of an earlier successful one in use.
    processNotifier().install(std::move(events));
    return handle;
}

}  // namespace

extern "C" {

DOGKIT_API void* WdtInitLibrary(WdtControl* control) {
    if (control == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return guarded<void*>(nullptr, [&] { return initLibrary(*control); });
}

DOGKIT_API void* WdtGetDeviceHandle(void) {
    return guarded<void*>(nullptr, [] { return openDeviceHandle(); });
}

DOGKIT_API uint32_t WdtGetLibraryVersion(void) {
    return kLibraryVersion;
}

DOGKIT_API int32_t WdtStageOneNotify(void*, WdtNotifyFunction notify) {
    return guarded<int32_t>(0, [&] {
        // A null function means cancel, the same path as WdtCancelNotify. The handle argument is
        // not used; the notifier is one per process.
        if (notify == nullptr) {
            return processNotifier().cancel() ? 1 : 0;
        }
        switch (processNotifier().start(notify)) {
            case Notifier::StartResult::kStarted:
                return 1;
            case Notifier::StartResult::kBusy:
                errno = EBUSY;
                return 0;
            case Notifier::StartResult::kNoEvents:
                errno = ENODEV;
                return 0;
            case Notifier::StartResult::kFailed:
                // errno was already set by start() from the thread creation error, so it is not
                // set again.
                break;
        }
        return 0;
    });
}

DOGKIT_API int32_t WdtCancelNotify(void) {
    return guarded<int32_t>(0, [] { return processNotifier().cancel() ? 1 : 0; });
}

DOGKIT_API void DogkitSetMessageSink(DogkitMessageFunction show, DogkitBeepFunction beep,
                                     void* userData) {
    setMessageSink(show, beep, userData);
}

DOGKIT_API void DogkitWaitForNotifierEnd(void) {
    guardedVoid([] { processNotifier().waitForEnd(); });
}

}  // extern "C"
