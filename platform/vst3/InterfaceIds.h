#pragma once
// Every interface identifier the adapter, its tests and the test host use, in one table. Each is
// checked below against its published registry form, so a slip in a word cannot pass unseen.

#include "platform/vst3/Vst3Types.h"

namespace Steinberg::InterfaceIds {

// Base and factory.
inline constexpr Uid kFUnknown = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr Uid kIPluginBase = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr Uid kIPluginFactory = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr Uid kIPluginFactory2 = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Uid kIPluginFactory3 = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Uid kIBStream = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
// Component and processor.
inline constexpr Uid kIComponent = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Uid kIAudioProcessor = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Uid kIProcessContextRequirements = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr Uid kIParameterChanges = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Uid kIParamValueQueue = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline constexpr Uid kIEventList = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
// Controller and host.
inline constexpr Uid kIEditController = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Uid kIEditController2 = makeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
inline constexpr Uid kIComponentHandler = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Uid kIComponentHandler2 = makeUid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
inline constexpr Uid kIConnectionPoint = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline constexpr Uid kIMessage = makeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
inline constexpr Uid kIAttributeList = makeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
inline constexpr Uid kIHostApplication = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
inline constexpr Uid kIUnitInfo = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr Uid kIMidiMapping = makeUid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
// Extensions.
inline constexpr Uid kINoteExpressionController = makeUid(0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3);
inline constexpr Uid kIKeyswitchController = makeUid(0x1F2F76D3, 0xBFFB4B96, 0xB99527A5, 0x5EBCCEF4);
inline constexpr Uid kIPrefetchableSupport = makeUid(0x8AE54FDA, 0xE93046B9, 0xA28555BC, 0xDC98E21E);
inline constexpr Uid kIInfoListener = makeUid(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);
inline constexpr Uid kIParameterFunctionName = makeUid(0x6D21E1DC, 0x91199D4B, 0xA2A02FEF, 0x6C1AE55C);
inline constexpr Uid kISoundVariationController = makeUid(0x3ABDFC3E, 0x4B964A66, 0xFCD86F10, 0x0D554023);
inline constexpr Uid kIInstrumentController = makeUid(0xD2CE9317, 0xF24942C9, 0x9742E82D, 0xB10CCC52);
inline constexpr Uid kINKS1Plugin = makeUid(0x4E93AF45, 0xA4904C68, 0xBF41B535, 0x443028AE);
inline constexpr Uid kINKS1Host = makeUid(0x66CE0222, 0xEF124867, 0xA29B88E1, 0xF6565E61);
// Editor view (Linux embedding).
inline constexpr Uid kIPlugView = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr Uid kIPlugFrame = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
inline constexpr Uid kIRunLoop = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
inline constexpr Uid kIEventHandler = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
inline constexpr Uid kITimerHandler = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
inline constexpr Uid kIParameterFinder = makeUid(0x0F618302, 0x215D4587, 0xA512073C, 0x77B9D383);

// Published registry forms.
static_assert(kFUnknown == uidFromText("00000000-0000-0000-C000-000000000046"));
static_assert(kIPluginBase == uidFromText("22888DDB-156E-45AE-8358-B34808190625"));
static_assert(kIPluginFactory == uidFromText("7A4D811C-5211-4A1F-AED9-D2EE0B43BF9F"));
static_assert(kIPluginFactory2 == uidFromText("0007B650-F24B-4C0B-A464-EDB9F00B2ABB"));
static_assert(kIPluginFactory3 == uidFromText("4555A2AB-C123-4E57-9B12-291036878931"));
static_assert(kIBStream == uidFromText("C3BF6EA2-3099-4752-9B6B-F9901EE33E9B"));
static_assert(kIComponent == uidFromText("E831FF31-F2D5-4301-928E-BBEE25697802"));
static_assert(kIAudioProcessor == uidFromText("42043F99-B7DA-453C-A569-E79D9AAEC33D"));
static_assert(kIProcessContextRequirements == uidFromText("2A654303-EF76-4E3D-95B5-FE83730EF6D0"));
static_assert(kIParameterChanges == uidFromText("A4779663-0BB6-4A56-B443-84A8466FEB9D"));
static_assert(kIParamValueQueue == uidFromText("01263A18-ED07-4F6F-98C9-D3564686F9BA"));
static_assert(kIEventList == uidFromText("3A2C4214-3463-49FE-B2C4-F397B9695A44"));
static_assert(kIEditController == uidFromText("DCD7BBE3-7742-448D-A874-AACC979C759E"));
static_assert(kIEditController2 == uidFromText("7F4EFE59-F320-4967-AC27-A3AEAFB63038"));
static_assert(kIComponentHandler == uidFromText("93A0BEA3-0BD0-45DB-8E89-0B0CC1E46AC6"));
static_assert(kIComponentHandler2 == uidFromText("F040B4B3-A360-45EC-ABCD-C045B4D5A2CC"));
static_assert(kIConnectionPoint == uidFromText("70A4156F-6E6E-4026-9891-48BFAA60D8D1"));
static_assert(kIMessage == uidFromText("936F033B-C6C0-47DB-BB08-82F813C1E613"));
static_assert(kIAttributeList == uidFromText("1E5F0AEB-CC7F-4533-A254-401138AD5EE4"));
static_assert(kIHostApplication == uidFromText("58E595CC-DB2D-4969-8B6A-AF8C36A664E5"));
static_assert(kIUnitInfo == uidFromText("3D4BD6B5-913A-4FD2-A886-E768A5EB92C1"));
static_assert(kIMidiMapping == uidFromText("DF0FF9F7-49B7-4669-B63A-B7327ADBF5E5"));
static_assert(kINoteExpressionController == uidFromText("B7F8F859-4123-4872-9116-95814F3721A3"));
static_assert(kIKeyswitchController == uidFromText("1F2F76D3-BFFB-4B96-B995-27A55EBCCEF4"));
static_assert(kIPrefetchableSupport == uidFromText("8AE54FDA-E930-46B9-A285-55BCDC98E21E"));
static_assert(kIInfoListener == uidFromText("0F194781-8D98-4ADA-BBA0-C1EFC011D8D0"));
static_assert(kIParameterFunctionName == uidFromText("6D21E1DC-9119-9D4B-A2A0-2FEF6C1AE55C"));
static_assert(kISoundVariationController == uidFromText("3ABDFC3E-4B96-4A66-FCD8-6F100D554023"));
static_assert(kIInstrumentController == uidFromText("D2CE9317-F249-42C9-9742-E82DB10CCC52"));
static_assert(kINKS1Plugin == uidFromText("4E93AF45-A490-4C68-BF41-B535443028AE"));
static_assert(kINKS1Host == uidFromText("66CE0222-EF12-4867-A29B-88E1F6565E61"));
static_assert(kIPlugView == uidFromText("5BC32507-D060-49EA-A615-1B522B755B29"));
static_assert(kIPlugFrame == uidFromText("367FAF01-AFA9-4693-8D4D-A2A0ED0882A3"));
static_assert(kIRunLoop == uidFromText("18C35366-9776-4F1A-9C5B-83857A871389"));
static_assert(kIEventHandler == uidFromText("561E65C9-13A0-496F-813A-2C35654D7983"));
static_assert(kITimerHandler == uidFromText("10BDD94F-4142-4774-821F-AD8FECA72CA9"));
static_assert(kIParameterFinder == uidFromText("0F618302-215D-4587-A512-073C77B9D383"));

} // namespace Steinberg::InterfaceIds
