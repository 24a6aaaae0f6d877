#pragma once
// The wall-state answer for four demo panes pushed onto a 1440 x 900 wall, the last
// one focused. Names that differ from run to run are stand-ins: the connection
// "<connection>", the session "<session>", the panes "<pane0>" to "<pane3>" in push
// order and every viewport "<viewport>".
inline constexpr char kFourTileWallSnapshot[] = R"json(
{
  "mounted": true,
  "deviceClass": "desktop",
  "wallWidth": 1440.0,
  "wallHeight": 900.0,
  "capacity": 4,
  "n": 4,
  "slotCount": 4,
  "archiveCount": 0,
  "focusedSlotId": "s3",
  "canUndo": true,
  "workspaceId": "everything",
  "workspaceName": "Everything",
  "leaseHolderPane": "<connection>/<session>/0/<pane3>",
  "hotCount": 4,
  "tiles": [
    {
      "slotId": "s0",
      "index": 0,
      "pinned": false,
      "depth": 1,
      "hot": true,
      "tombstoned": false,
      "paneCanonical": "<connection>/<session>/0/<pane0>",
      "connectionId": "<connection>",
      "sessionName": "<session>",
      "windowIndex": 0,
      "paneId": "<pane0>",
      "rendered": true,
      "rect": {
        "left": 0.0,
        "top": 0.0,
        "width": 0.5,
        "height": 0.5
      },
      "cols": 84,
      "rows": 20,
      "viewportId": "<viewport>",
      "following": false,
      "followingOwner": null,
      "tileState": "DaemonTileState.attached"
    },
    {
      "slotId": "s1",
      "index": 1,
      "pinned": false,
      "depth": 1,
      "hot": true,
      "tombstoned": false,
      "paneCanonical": "<connection>/<session>/0/<pane1>",
      "connectionId": "<connection>",
      "sessionName": "<session>",
      "windowIndex": 0,
      "paneId": "<pane1>",
      "rendered": true,
      "rect": {
        "left": 0.5,
        "top": 0.0,
        "width": 0.5,
        "height": 0.5
      },
      "cols": 84,
      "rows": 20,
      "viewportId": "<viewport>",
      "following": false,
      "followingOwner": null,
      "tileState": "DaemonTileState.attached"
    },
    {
      "slotId": "s2",
      "index": 2,
      "pinned": false,
      "depth": 1,
      "hot": true,
      "tombstoned": false,
      "paneCanonical": "<connection>/<session>/0/<pane2>",
      "connectionId": "<connection>",
      "sessionName": "<session>",
      "windowIndex": 0,
      "paneId": "<pane2>",
      "rendered": true,
      "rect": {
        "left": 0.5,
        "top": 0.5,
        "width": 0.5,
        "height": 0.5
      },
      "cols": 84,
      "rows": 20,
      "viewportId": "<viewport>",
      "following": false,
      "followingOwner": null,
      "tileState": "DaemonTileState.attached"
    },
    {
      "slotId": "s3",
      "index": 3,
      "pinned": false,
      "depth": 1,
      "hot": true,
      "tombstoned": false,
      "paneCanonical": "<connection>/<session>/0/<pane3>",
      "connectionId": "<connection>",
      "sessionName": "<session>",
      "windowIndex": 0,
      "paneId": "<pane3>",
      "rendered": true,
      "rect": {
        "left": 0.0,
        "top": 0.5,
        "width": 0.5,
        "height": 0.5
      },
      "cols": 84,
      "rows": 20,
      "viewportId": "<viewport>",
      "following": false,
      "followingOwner": null,
      "tileState": "DaemonTileState.attached"
    }
  ]
}
)json";
