#pragma once
// Every text the program shows its user, exactly as shown: the one table of
// them. "{1}" and "{2}" stand for what is filled in (a port, a path…). The
// user guide names each of these; a check reads this file to make sure.
#include <string>
#include <string_view>

namespace qv::text {

// The status line (txtState).
inline constexpr char kStateInitial[] = "请双击右下脚“卫星”图标，连接GPS设备";
inline constexpr char kConnecting[] = "连接 GPS 设备在串口 [{1}] ...";
inline constexpr char kNotFound[] = "未找到 GPS 设备在串口 [{1}] !";
inline constexpr char kBadPort[] = "Config.ini 中的 Port={1} 不是可用的串口号（1 到 255；0 为自动查找）";
inline constexpr char kBadSetting[] = "Config.ini 中的 Setting={1} 不是可用的串口设置（例如 4800,n,8,1）";
inline constexpr char kSearching[] = "正在查找 GPS 设备：COM{1} {2}…";
inline constexpr char kListingPorts[] = "正在查找 GPS 设备…";
inline constexpr char kFound[] = "已找到 GPS 设备：COM{1} {2}";
inline constexpr char kNothingFound[] = "未找到 GPS 设备";
inline constexpr char kReceiverLost[] = "GPS 设备已断开，正在重新连接…";
// A receiver on the network ([GPS] Source): {1} is the source as Config.ini writes it.
inline constexpr char kConnectingTo[] = "连接 GPS 设备在 {1} ...";
inline constexpr char kWaitingAt[] = "等待 GPS 数据在 {1} ...";
inline constexpr char kUnreachable[] = "无法连接 {1}，每 2 秒重试…";
inline constexpr char kCannotListen[] = "无法在 {1} 接收（端口已被占用？），每 2 秒重试…";
inline constexpr char kNetLost[] = "{1} 已断开，每 2 秒重新连接…";
inline constexpr char kNetQuiet[] = "{1} 已断开，等待 GPS 数据…";
inline constexpr char kFromSender[] = "GPS 数据来自 {1}";
inline constexpr char kBadSource[] = "Config.ini 中的 Source={1} 不是可用的 GPS 来源（例如 tcp://192.168.43.1:50000）";
inline constexpr char kOtherTalker[] = "收到 ${1}RMC 语句：双击卫星图标即可读取（或在“设置”中勾选该卫星系统）";
inline constexpr char kEarthWaiting[] = "正在等待 Google Earth 启动…";
inline constexpr char kEarthReconnecting[] = "Google Earth 已断开，正在重新连接…";
inline constexpr char kEarthHung[] = "Google Earth 没有响应，正在等待…";
inline constexpr char kRecovered[] = "已恢复上次未保存的轨迹：{1}";
inline constexpr char kSavedElsewhere[] = "轨迹无法保存到程序目录，已保存到：{1}";
inline constexpr char kRecoveryUnwritable[] = "轨迹恢复文件无法写入：{1}";
inline constexpr char kGpxUnwritable[] = "GPX 轨迹文件无法写入：{1}";
inline constexpr char kRawLogUnwritable[] = "原始 NMEA 记录无法写入：{1}";
inline constexpr char kMapInBrowser[] = "未使用 Google Earth：地图在浏览器中 {1}";
inline constexpr char kMapPage[] = "网页地图：{1}（单击此处打开）";
inline constexpr char kMapPageFailed[] = "网页地图无法启动：端口 {1} 到 {2} 都已被占用或被系统保留";

// The panel's labels.
inline constexpr char kWeakSignal[] = "信号弱";
inline constexpr char kPrecision[] = "GPS精度 : {1}";

// Message boxes: their texts and titles.
inline constexpr char kEarthMissing[] = "未安装 Google Earth，或 Google Earth 版本错误！";
inline constexpr char kEarthNotRegistered[] = "已安装 Google Earth Pro，但其自动化接口未注册。请以管理员身份运行一次：\"{1}\" /RegServer";
inline constexpr char kErrorTitle[] = "错误";
inline constexpr char kNoticeTitle[] = "提示";

// The settings dialog.
inline constexpr char kSettingsTitle[] = "设置";
inline constexpr char kAutoPort[] = "自动查找";
inline constexpr char kPortAbsent[] = "（未连接）";
inline constexpr char kOpenBrowserNever[] = "从不";
inline constexpr char kOpenBrowserWithoutEarth[] = "不使用 Google Earth 时";
inline constexpr char kOpenBrowserAlways[] = "总是";
// [Alerts] Sound: how the laptop tells an alarm, as Config.ini and the settings dialog name it.
inline constexpr char kSoundVoice[] = "语音";
inline constexpr char kSoundChime[] = "提示音";
inline constexpr char kSoundOff[] = "关闭";
inline constexpr char kDatumWgs84[] = "WGS-84（OpenStreetMap、天地图）";
inline constexpr char kDatumGcj02[] = "GCJ-02（高德等国内地图）";
inline constexpr char kTileOwn[] = "自定义";
// The network sources in the settings dialog, in the order of tcp, tcp-listen, udp, gpsd.
inline constexpr char kNetKindTcp[] = "TCP：连接手机";
inline constexpr char kNetKindListen[] = "TCP：等待手机连接";
inline constexpr char kNetKindUdp[] = "UDP：接收";
inline constexpr char kNetKindGpsd[] = "gpsd";
inline constexpr char kFieldBadSetting[] = "不是可用的串口设置，例如 4800,n,8,1";
inline constexpr char kFieldNoHost[] = "请填手机或 gpsd 的地址，例如 192.168.43.1";
inline constexpr char kFieldBadHost[] = "不是可用的主机名或 IP 地址";
inline constexpr char kFieldNoTalker[] = "请至少选一个";
inline constexpr char kFieldBadEyeHigh[] = "请填 400 到 10000000 之间的整数";
inline constexpr char kFieldBadPrecision[] = "请填 0 到 111000 之间的数";
inline constexpr char kFieldBadTrackFile[] = "请填完整路径，例如 D:\\GPS\\当前轨迹.kml";
inline constexpr char kFieldBadWebPort[] = "请填 1 到 65535 之间的整数";
inline constexpr char kFieldBadTileUrl[] = "须以 http:// 或 https:// 开头，含 {z}、{x}、{y}";
inline constexpr char kFieldTileKey[] = "请把“您的密钥”换成您申请的密钥";
inline constexpr char kFieldNotGbk[] = "含有 GBK 编码不能保存的字符";
inline constexpr char kFieldTooLong[] = "太长：最多 254 个字节（一个汉字占 2 个）";
inline constexpr char kConfigUnwritable[] = "无法写入 {1}（文件夹可能是只读的，例如在 C:\\Program Files 中）。\n文件保持原样；这些设置只在本次运行中有效。";
inline constexpr char kConfigUnreadable[] = "无法读取 {1}，为免覆盖其内容，没有写入。\n这些设置只在本次运行中有效。";
inline constexpr char kConfigNotGbk[] = "{1} 中有 GBK 编码不能表示的字符，程序无法修改它。\n这些设置只在本次运行中有效。";
inline constexpr char kMapOnline[] = "在线地图";
// The pairing window and the switch that lets phones and tablets in.
inline constexpr char kPairNoNetwork[] = "这台电脑没有连接网络";
inline constexpr char kPairCodeValid[] = "还有 {1} 有效，只能配对一台设备";
inline constexpr char kPairCodeEnded[] = "配对码已失效：点“新配对码”再配对";
inline constexpr char kPairDeviceTimes[] = "配对于 {1}，最近连接 {2}";
inline constexpr char kPairAfterOk[] = "按“确定”后即可配对";
inline constexpr char kPairNotSaved[] = "无法写入 {1}：配对只在本次运行中有效";
inline constexpr char kPairMovedAside[] = "原来的设备文件无法读取，已改名为 {1} 保留：以前配对的设备需重新配对";
// Offline maps that cannot be read: the page lists them greyed with these, and Log.txt names them.
inline constexpr char kMapTruncated[] = "无法读取：文件不完整（可能没有下载或复制完）";
inline constexpr char kMapNotPmTiles[] = "无法读取：不是 PMTiles 文件";
inline constexpr char kMapPmVersion[] = "无法读取：PMTiles 第 {1} 版，本程序只读第 3 版";
inline constexpr char kMapCompression[] = "无法读取：文件用 {1} 压缩，本程序只读未压缩或 gzip 压缩的地图";
inline constexpr char kMapTileType[] = "无法读取：瓦片类型未知（本程序读 png、jpg、webp 和矢量瓦片）";
inline constexpr char kMapDirectory[] = "无法读取：文件的目录已损坏";
// In the log only: {1} the tile (z/x/y), {2} the size its file claims.
inline constexpr char kMapTileTooLarge[] = "瓦片 {1} 大小为 {2} 字节，超过 16 MB，未读取";
inline constexpr char kMapNotMbTiles[] = "无法读取：不是 MBTiles 文件";
inline constexpr char kMapNoTiles[] = "无法读取：文件中没有瓦片";
inline constexpr char kMapCannotOpen[] = "无法读取：文件打不开（可能被其他程序独占）";
// Recorded drives that cannot be read: the page's 行程 list shows them greyed with these.
inline constexpr char kDriveNotXml[] = "无法读取：不是完整的 XML 文件（{1}）";
inline constexpr char kDriveNotGpx[] = "无法读取：不是 GPX 文件";
inline constexpr char kDriveNotKml[] = "无法读取：不是 KML 文件";
inline constexpr char kDriveCannotOpen[] = "无法读取：文件打不开（可能被其他程序独占）";
inline constexpr char kDriveTooLarge[] = "无法读取：文件超过 {1} MB";
inline constexpr char kDriveTooDeep[] = "无法读取：元素嵌套超过 {1} 层";
// A route that cannot be followed: the page's 路线 panel says why, and nothing else changes.
inline constexpr char kRouteNotXml[] = "无法读取路线：不是完整的 XML 文件（{1}）";
inline constexpr char kRouteNotGpxKml[] = "无法读取路线：不是 GPX 或 KML 文件";
inline constexpr char kRouteNoTrack[] = "无法读取路线：文件中没有轨迹或路线";
inline constexpr char kRouteOnePoint[] = "无法读取路线：只有一个点";
inline constexpr char kRouteCannotOpen[] = "无法读取路线：文件打不开（可能被其他程序独占）";
inline constexpr char kRouteTooLarge[] = "无法读取路线：文件超过 {1} MB";
inline constexpr char kRouteEntities[] = "无法读取路线：文件声明了 XML 实体，不予读取";
inline constexpr char kRouteTooDeep[] = "无法读取路线：元素嵌套超过 {1} 层";
// {1} the point's number in the file, {2} its coordinates as written.
inline constexpr char kRouteOutOfRange[] = "无法读取路线：第 {1} 个点的坐标超出范围（{2}）";
inline constexpr char kRouteFollowed[] = "沿路线行驶：{1}（在网页地图的“路线”面板中查看）";
inline constexpr char kRouteNotKept[] = "无法保存路线文件（Routes 文件夹无法写入），路线未更换";
// In the log at start: {1} the file Config.ini names.
inline constexpr char kRouteGone[] = "路线文件 {1} 已不存在或无法读取，不再沿路线行驶";
// Alarms while a route is followed: spoken, chimed, on each page and in the log.
inline constexpr char kRouteOff[] = "已偏离路线，距路线 {1} 米";
inline constexpr char kRouteBack[] = "已回到路线";
inline constexpr char kRouteArrived[] = "到达终点";
inline constexpr char kRouteIsGcj[] = "路线坐标为 GCJ-02，已换算";

// Warning points: what a file or a line of one is refused for, in the settings dialog's list.
inline constexpr char kWarnColumns[] = "第 {1} 行：应为 经度,纬度,类型,限速,方向类型,方向";
inline constexpr char kWarnNotNumber[] = "第 {1} 行：{2}不是数字";
inline constexpr char kWarnOutOfRange[] = "第 {1} 行：{2}超出范围";
inline constexpr char kWarnNoExit[] = "第 {1} 行：区间测速的入口后面没有出口";
inline constexpr char kWarnLineTooLong[] = "第 {1} 行：太长";
inline constexpr char kWarnPlaceOutOfRange[] = "第 {1} 个点：坐标超出范围";
inline constexpr char kWarnMoreProblems[] = "另有 {1} 处问题";
inline constexpr char kWarnNotXml[] = "不是完整的 XML 文件（{1}）";
inline constexpr char kWarnNotGpxKml[] = "不是 GPX 或 KML 文件";
inline constexpr char kWarnEntities[] = "文件声明了 XML 实体，不予读取";
inline constexpr char kWarnTooDeep[] = "元素嵌套超过 {1} 层";
inline constexpr char kWarnTooLarge[] = "文件超过 {1} MB";
inline constexpr char kWarnCannotOpen[] = "文件打不开";
inline constexpr char kWarnNoPoints[] = "文件中没有警示点";
// The names of the kinds, spoken and shown.
inline constexpr char kKindCamera[] = "测速";
inline constexpr char kKindCameraLight[] = "测速闯红灯";
inline constexpr char kKindRedLight[] = "闯红灯";
inline constexpr char kKindSection[] = "区间测速";
inline constexpr char kKindMobile[] = "流动测速";
inline constexpr char kKindCrossing[] = "铁路道口";
inline constexpr char kKindHazard[] = "危险";
inline constexpr char kKindNotice[] = "提示";
// The warnings window of the settings dialog.
inline constexpr char kWarningFileLine[] = "{1}：{2} 个点";
inline constexpr char kNoWarningFiles[] = "（警示点文件夹中还没有文件）";
// The warnings as they are spoken.
inline constexpr char kWarnAhead[] = "前方 {1} 米 {2}";
inline constexpr char kWarnOverspeed[] = "超速，限速 {1}";
inline constexpr char kSectionIn[] = "进入区间测速，限速 {1}";
inline constexpr char kSectionInNoLimit[] = "进入区间测速";
inline constexpr char kSectionOut[] = "区间测速结束，平均速度 {1}";
inline constexpr char kConfigUtf8NoMark[] = "{1} 是不带 BOM 的 UTF-8 文件，程序写入会破坏其中的中文，所以没有写入。\n请用记事本“另存为”，编码选“ANSI”或“带有 BOM 的 UTF-8”，然后再试。这些设置只在本次运行中有效。";
inline constexpr char kConfigInUtf8[] = "Config.ini 是以 UTF-8 编码保存的（新版记事本会这样保存），程序能正确读取。\n是否把它转换为 GBK 编码后保存设置？选“否”则仍以 UTF-8 保存。";
inline constexpr char kAddTalker[] = "是否读取 ${1} 开头的语句？";
inline constexpr char kOfferSettings[] = "未找到 GPS 设备。是否打开“设置”，选择接收机所在的串口？\n选“否”则重新连接。";

// Tooltips.
inline constexpr char kTipNoReceiver[] = "未连接 GPS 设备，双击连接（串口在“设置”中选择）";
inline constexpr char kTipWeakSignal[] = "GPS 信号弱，双击重新连接 GPS 设备";
inline constexpr char kTipReceiverOk[] = "GPS 设备正常";
inline constexpr char kTipStartTrack[] = "开始记录轨迹";
inline constexpr char kTipStopTrack[] = "停止记录轨迹";
inline constexpr char kTipUnlockMap[] = "解锁地图，可移动地图";
inline constexpr char kTipLockMap[] = "锁定地图，中心显示GPS当前位置";
inline constexpr char kTipHeadingUp[] = "路随车转(前方向上)";
inline constexpr char kTipNorthUp[] = "上北下南";
inline constexpr char kTip2D[] = "2D(平面)";
inline constexpr char kTip3D[] = "3D(立体)";
inline constexpr char kTipPicker[] = "获取窗口名称";
inline constexpr char kTipTool[] = "设置";
inline constexpr char kTipZoomIn[] = "放大地图";
inline constexpr char kTipZoomOut[] = "缩小地图";
inline constexpr char kTipSpeed[] = "速度";
inline constexpr char kTipPrecision[] = "GPS精度";
inline constexpr char kTipAltitude[] = "高程";

// `pattern` with "{1}" and "{2}" filled in.
inline std::string Fill(std::string_view pattern, std::string_view one, std::string_view two = {}) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
            (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
            out += pattern[i + 1] == '1' ? one : two;
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace qv::text
