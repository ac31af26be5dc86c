#pragma once
// What the plug-in calls back: the adapters, the editor, the parameter attachments and the view
// models register one of these for the notification codes they want.

namespace Toolkit {

// Notification codes; data points to the sender's memory and is valid only during the call.
enum PluginNotification : int {
    PluginDestroyed = 0,        // data null; the last notification an observer receives
    ParameterEditChanged = 1,   // data: int32 parameter index
    ParameterValueChanged = 2,  // data: int32 parameter index
    LatencyChanged = 3,         // data null
    HostTimeInfoRequest = 4,    // data: HostTimeInfo to fill; true when filled
    HostNameRequest = 5,        // data: 256-byte text buffer, empty on entry
    PluginFormatRequest = 6,    // data: 16-byte text buffer, empty on entry
    ParameterTitlesChanged = 7, // data: {u32 count; int32* indices}
    NoteExpressionsChanged = 13,
    AudioWorkgroupRequest = 18,
    ScriptNotification = 256, // data: int32 id given to postNotification
    SaveGuiData = 257,        // data: the plug-in's "meta" JSON node
    GuiDataLoaded = 258,      // data: the plug-in's "meta" JSON node
};

// Buffer sizes of the two text requests.
inline constexpr int kHostNameBufferSize = 256;
inline constexpr int kPluginFormatBufferSize = 16;

class PluginObserver {
  public:
    virtual ~PluginObserver() = default;

    // Called on the thread that caused the notification, the audio thread included: keep it short
    // and non-blocking. Request codes are answered by filling data and returning true.
    virtual bool notify(int what, void* data) = 0;
};

} // namespace Toolkit
