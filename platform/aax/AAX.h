#pragma once
// Our stand-in for the basic types and constants of the AAX SDK: no SDK exists for Linux, so the
// adapter builds against these. Names and values follow the published interface; only what the
// adapter uses is here.

#include <cstdint>

using AAX_Result = std::int32_t;
using AAX_CTypeID = std::uint32_t;
using AAX_CParamID = const char*;
using AAX_CFieldIndex = std::int32_t;
using AAX_CSampleRate = float;
using AAX_CBoolean = std::uint8_t;
using AAX_CPropertyValue = std::int32_t;
using AAX_CSelector = std::uint32_t;
using AAX_ProcPtrID = const char*;

inline constexpr AAX_CTypeID AAX_FourCC(char a, char b, char c, char d) {
    return (static_cast<AAX_CTypeID>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<AAX_CTypeID>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<AAX_CTypeID>(static_cast<unsigned char>(c)) << 8) |
           static_cast<AAX_CTypeID>(static_cast<unsigned char>(d));
}

enum AAX_EError : AAX_Result {
    AAX_SUCCESS = 0,
    AAX_ERROR_INVALID_PARAMETER_ID = -20001,
    AAX_ERROR_INVALID_STRING_CONVERSION = -20002,
    AAX_ERROR_INVALID_METER_INDEX = -20003,
    AAX_ERROR_NULL_OBJECT = -20004,
    AAX_ERROR_OLDER_VERSION = -20005,
    AAX_ERROR_INVALID_CHUNK_INDEX = -20006,
    AAX_ERROR_INVALID_CHUNK_ID = -20007,
    AAX_ERROR_INCORRECT_CHUNK_SIZE = -20008,
    AAX_ERROR_UNIMPLEMENTED = -20009,
    AAX_ERROR_INVALID_PARAMETER_INDEX = -20010,
    AAX_ERROR_NOT_INITIALIZED = -20011,
};

// A stem format is (index << 16) | channel count.
inline constexpr std::uint32_t AAX_STEM_FORMAT(std::int32_t index, std::uint32_t channels) {
    return (static_cast<std::uint32_t>(index) << 16) | (channels & 0xFFFFu);
}
inline constexpr std::uint32_t AAX_STEM_FORMAT_CHANNEL_COUNT(std::uint32_t stem) {
    return stem & 0xFFFFu;
}
inline constexpr std::uint32_t AAX_STEM_FORMAT_INDEX(std::uint32_t stem) {
    return stem >> 16;
}

enum AAX_EStemFormat : std::uint32_t {
    AAX_eStemFormat_Mono = AAX_STEM_FORMAT(0, 1),
    AAX_eStemFormat_Stereo = AAX_STEM_FORMAT(1, 2),
    AAX_eStemFormat_LCR = AAX_STEM_FORMAT(2, 3),
    AAX_eStemFormat_LCRS = AAX_STEM_FORMAT(3, 4),
    AAX_eStemFormat_Quad = AAX_STEM_FORMAT(4, 4),
    AAX_eStemFormat_5_0 = AAX_STEM_FORMAT(5, 5),
    AAX_eStemFormat_5_1 = AAX_STEM_FORMAT(6, 6),
    AAX_eStemFormat_6_0 = AAX_STEM_FORMAT(7, 6),
    AAX_eStemFormat_6_1 = AAX_STEM_FORMAT(8, 7),
    AAX_eStemFormat_7_0_SDDS = AAX_STEM_FORMAT(9, 7),
    AAX_eStemFormat_7_1_SDDS = AAX_STEM_FORMAT(10, 8),
    AAX_eStemFormat_7_0_DTS = AAX_STEM_FORMAT(11, 7),
    AAX_eStemFormat_7_1_DTS = AAX_STEM_FORMAT(12, 8),
    AAX_eStemFormat_7_1_2 = AAX_STEM_FORMAT(13, 10),
    AAX_eStemFormat_Ambi_1_ACN = AAX_STEM_FORMAT(14, 4),
    AAX_eStemFormat_Ambi_2_ACN = AAX_STEM_FORMAT(18, 9),
    AAX_eStemFormat_Ambi_3_ACN = AAX_STEM_FORMAT(19, 16),
    AAX_eStemFormat_7_0_2 = AAX_STEM_FORMAT(20, 9),
    AAX_eStemFormat_5_0_2 = AAX_STEM_FORMAT(21, 7),
    AAX_eStemFormat_5_1_2 = AAX_STEM_FORMAT(22, 8),
    AAX_eStemFormat_5_0_4 = AAX_STEM_FORMAT(23, 9),
    AAX_eStemFormat_5_1_4 = AAX_STEM_FORMAT(24, 10),
    AAX_eStemFormat_7_0_4 = AAX_STEM_FORMAT(25, 11),
    AAX_eStemFormat_7_1_4 = AAX_STEM_FORMAT(26, 12),
    AAX_eStemFormat_9_0_4 = AAX_STEM_FORMAT(27, 13),
    AAX_eStemFormat_9_1_4 = AAX_STEM_FORMAT(28, 14),
    AAX_eStemFormat_9_0_6 = AAX_STEM_FORMAT(29, 15),
    AAX_eStemFormat_9_1_6 = AAX_STEM_FORMAT(30, 16),
    AAX_eStemFormat_7_0_6 = AAX_STEM_FORMAT(35, 13),
    AAX_eStemFormat_7_1_6 = AAX_STEM_FORMAT(36, 14),
    AAX_eStemFormat_None = AAX_STEM_FORMAT(-100, 0),
};

// Component properties the adapter sets.
enum AAX_EProperty : std::int32_t {
    AAX_eProperty_ManufacturerID = 11,
    AAX_eProperty_ProductID = 12,
    AAX_eProperty_PlugInID_Native = 13,
    AAX_eProperty_InputStemFormat = 51,
    AAX_eProperty_OutputStemFormat = 52,
    AAX_eProperty_LatencyContribution = 56,
    AAX_eProperty_CanBypass = 60,
    AAX_eProperty_SupportsSideChainInput = 116,
    AAX_eProperty_Constraint_AlwaysProcess = 308,
};

enum AAX_EPlugInCategory : std::uint32_t {
    AAX_ePlugInCategory_None = 0x00000000,
    AAX_ePlugInCategory_EQ = 0x00000001,
    AAX_ePlugInCategory_Dynamics = 0x00000002,
    AAX_ePlugInCategory_PitchShift = 0x00000004,
    AAX_ePlugInCategory_Reverb = 0x00000008,
    AAX_ePlugInCategory_Delay = 0x00000010,
};

enum AAX_EMIDINodeType : std::int32_t {
    AAX_eMIDINodeType_LocalInput = 0,
    AAX_eMIDINodeType_LocalOutput = 1,
    AAX_eMIDINodeType_Global = 2,
    AAX_eMIDINodeType_Transport = 3,
};

enum AAX_EDataInPortType : std::int32_t {
    AAX_eDataInPortType_Unbuffered = 0,
    AAX_eDataInPortType_Buffered = 1,
    AAX_eDataInPortType_Incremental = 2,
};

enum AAX_EParameterType : std::int32_t {
    AAX_eParameterType_Discrete = 0,
    AAX_eParameterType_Continuous = 1,
};

enum AAX_EFrameRate : std::int32_t {
    AAX_eFrameRate_Undeclared = 0,
    AAX_eFrameRate_24Frame = 1,
    AAX_eFrameRate_25Frame = 2,
    AAX_eFrameRate_2997NonDrop = 3,
    AAX_eFrameRate_2997DropFrame = 4,
    AAX_eFrameRate_30NonDrop = 5,
    AAX_eFrameRate_30DropFrame = 6,
    AAX_eFrameRate_23976 = 7,
};

enum AAX_EViewContainer_Type : std::int32_t {
    AAX_eViewContainer_Type_NULL = 0,
    AAX_eViewContainer_Type_NSView = 1,
    AAX_eViewContainer_Type_UIView = 2,
    AAX_eViewContainer_Type_HWND = 3,
};

// Notifications the host sends to the effect parameters.
enum AAX_ENotificationEvent : AAX_CTypeID {
    AAX_eNotificationEvent_TrackNameChanged = AAX_FourCC('A', 'X', 't', 'n'),
    AAX_eNotificationEvent_EnteringOfflineMode = AAX_FourCC('A', 'X', 'o', 'f'),
    AAX_eNotificationEvent_ExitingOfflineMode = AAX_FourCC('A', 'X', 'o', 'x'),
    AAX_eNotificationEvent_ProcessingDomainChanged = AAX_FourCC('A', 'X', 'p', 'd'),
    AAX_eNotificationEvent_HostBufferSizeChanged = AAX_FourCC('A', 'X', 'h', 'b'),
};

// Where a parameter update comes from.
enum AAX_EUpdateSource : std::int32_t {
    AAX_eUpdateSource_Unspecified = 0,
    AAX_eUpdateSource_Parameter = 1,
    AAX_eUpdateSource_Chunk = 2,
    AAX_eUpdateSource_Delay = 3,
};

// Modifier bits of the view container.
enum AAX_EModifiers : std::uint32_t {
    AAX_eModifiers_None = 0,
    AAX_eModifiers_Shift = 1u << 0,
    AAX_eModifiers_Control = 1u << 1,
    AAX_eModifiers_Option = 1u << 2,
    AAX_eModifiers_Command = 1u << 3,
};

inline constexpr const char* kAAX_ParamID_MasterBypass = "MasterBypassID";
inline constexpr AAX_ProcPtrID kAAX_ProcPtrID_Create_EffectParameters =
    "AAXProcPtrID_Create_EffectParameters";
inline constexpr AAX_ProcPtrID kAAX_ProcPtrID_Create_EffectGUI = "AAXProcPtrID_Create_EffectGUI";

// One saved chunk: a fixed header, then fSize bytes of data from fData on.
struct AAX_SPlugInChunk {
    std::int32_t fSize;
    std::int32_t fVersion;
    AAX_CTypeID fManID;
    AAX_CTypeID fProductID;
    AAX_CTypeID fPlugID;
    AAX_CTypeID fChunkID;
    unsigned char fName[32];
    char fData[1];
};

struct AAX_Point {
    float vert;
    float horz;
};

// One MIDI packet of a node's stream: up to four bytes at a sample time of the block.
struct AAX_CMidiPacket {
    std::uint32_t mTimestamp;
    std::uint32_t mLength;
    unsigned char mData[4];
    AAX_CBoolean mIsImmediate;
};

struct AAX_CMidiStream {
    std::uint32_t mBufferSize; // packets
    AAX_CMidiPacket* mBuffer;
};

// The render callback: the contexts of the instances to process, as a range.
using AAX_CProcessProc = void (*)(void* const inInstancesBegin[], const void* inInstancesEnd);
using AAX_CInstanceInitProc = std::int32_t (*)(const void* inInstanceContextPtr, std::int32_t inAction);
using AAX_CBackgroundProc = std::int32_t (*)();
