#pragma once
#define IDI_QUORVANE 1
// The map page, built from web/ by esbuild.
#define IDR_WEB_PAGE 10
#define IDR_WEB_SCRIPT 11
#define IDR_WEB_STYLE 12
// Config.ini as shipped: a missing one is made from it, comments and all.
#define IDR_CONFIG_SHIPPED 13
// The page a phone or tablet gets until it is paired.
#define IDR_WEB_PAIR_PAGE 14
#define IDR_WEB_PAIR_SCRIPT 15
#define IDR_WEB_PAIR_STYLE 16

// The settings dialog (frmTool) and its controls.
#define IDD_SETTINGS 100
#define IDC_PORT 1001
#define IDC_SPEED 1002
#define IDC_SPEED_WHY 1003
#define IDC_SOURCE_SERIAL 1004
#define IDC_SOURCE_NETWORK 1005
#define IDC_NET_KIND 1006
#define IDC_NET_HOST 1007
#define IDC_NET_PORT 1008
#define IDC_NET_WHY 1009
#define IDC_SERIAL_LABEL 1090 /* the labels shown with the serial or the network fields */
#define IDC_SPEED_LABEL 1091
#define IDC_NET_KIND_LABEL 1092
#define IDC_NET_HOST_LABEL 1093
#define IDC_NET_PORT_LABEL 1094
#define IDC_TALKER_FIRST 1010 /* one check box each, in the order of kTalkerIds */
#define IDC_TALKERS_WHY 1019
#define IDC_OPEN_AT_START 1020
#define IDC_EYE_HIGH 1030
#define IDC_EYE_HIGH_WHY 1031
#define IDC_TIME_ZONE 1032
#define IDC_PRECISION 1040
#define IDC_PRECISION_WHY 1041
#define IDC_LIVE_TRACK 1042
#define IDC_TRACK_FILE 1043
#define IDC_TRACK_FILE_WHY 1044
#define IDC_SAVE_GPX 1045
#define IDC_RAW_LOG 1046
#define IDC_WRITE_LOG 1050
#define IDC_WEB_ENABLED 1060
#define IDC_WEB_PORT 1061
#define IDC_WEB_PORT_WHY 1062
#define IDC_OPEN_BROWSER 1063
#define IDC_TILE_PRESET 1064
#define IDC_TILE_URL 1065
#define IDC_TILE_URL_WHY 1066
#define IDC_TILE_DATUM 1067
#define IDC_TILE_ATTRIBUTION 1068
#define IDC_TILE_ATTRIBUTION_WHY 1069
#define IDC_MAPS_BUTTON 1070
#define IDC_WEB_LAN 1071
#define IDC_PAIR_BUTTON 1072
#define IDC_PAIR_WHY 1073
#define IDD_MAPS 1100
#define IDC_MAP_LIST 1101
#define IDC_MAP_DATUM 1102
#define IDC_MAP_FIRST 1103
#define IDC_OPEN_MAP_FOLDER 1104
// The pairing window, opened from the settings dialog.
#define IDD_PAIRING 1200
#define IDC_PAIR_ADDRESS 1201
#define IDC_PAIR_QR 1202
#define IDC_PAIR_URL 1203
#define IDC_PAIR_CODE 1204
#define IDC_PAIR_STATE 1205
#define IDC_PAIR_NEW 1206
#define IDC_PAIR_DEVICES 1207
#define IDC_PAIR_NAME 1208
#define IDC_PAIR_RENAME 1209
#define IDC_PAIR_REMOVE 1210
#define IDC_ALERT_SOUND 1074
#define IDC_WARNINGS_BUTTON 1075
// The warnings window, opened from the settings dialog.
#define IDD_WARNINGS 1300
#define IDC_WARNING_LIST 1301
#define IDC_WARNINGS_ON 1302
#define IDC_OPEN_WARNING_FOLDER 1303
#define IDC_STATIC -1
