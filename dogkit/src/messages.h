// The captions and texts of the library's messages, exactly as the system has always shown them.
#pragma once

namespace sentrim::dogkit {

inline constexpr const char* kLibraryCaption = "Devoro Veveror";
inline constexpr const char* kNotifierCaption = "WDT";

// Shown with initError 1.
inline constexpr const char* kDeviceHandleFailed =
    "Error - Failed to get device handle - Initalzation Failed";
// Shown with initError 2, which the cancel event's failure shares; only the text tells the two
// apart.
inline constexpr const char* kNotificationEventFailed =
    "Error in creating user EVENT Syncronazation Object - Initalzation Failed";
inline constexpr const char* kCancelEventFailed =
    "Error in creating user [cancel] EVENT Object - Initalzation Failed";
// Shown with initError 3.
inline constexpr const char* kEventHandOverFailed = "Error in downloading user EVENT to the Kernel";
// Shown with initError 4, when memory for the shared event object runs out.
inline constexpr const char* kGateFailed = "Error in creating the semaphore Gate";
inline constexpr const char* kSmiNotSupported = "SMI not supported in current library";
// Shown by the notifier thread under the WDT caption when it is cancelled.
inline constexpr const char* kThreadReleased = "Thread released due to User Request";

}  // namespace sentrim::dogkit
