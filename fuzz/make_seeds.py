#!/usr/bin/env python3
"""Writes the text seeds of the fuzz targets (TWS streams, config files, catalogues) into
fuzz/corpus/. The day-file seeds come from the store itself: build seed_day_file and run it."""
import base64
import json
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def frame(*fields):
    payload = b"".join(str(f).encode() + b"\0" for f in fields)
    return struct.pack(">I", len(payload)) + payload


def hello(version=176):
    return frame(version, "20260109 10:00:00 EST")


def contract_data(version):
    common_head = [10]
    if version < 164:
        common_head.append(8)
    head = common_head + [4, "SPX", "IND", "", 0, "", "CBOE", "USD", "SPX", "SPX", "SPX", 416904, 0.01]
    if version < 164:
        head.append(1)  # size multiplier
    head += ["", "ACTIVETIM,AD,ALERT", "CBOE", 1, 0, "S&P 500 Stock Index", "", "", "Indices", "Broad",
             "Large Cap", "US/Central", "20260109:0830-20260109:1515", "20260109:0830-20260109:1515",
             "", "", 1, "ISIN", "US78378X1072", "", "", "", "26", "", "NORMAL"]
    if version < 164:
        head.append("1")
    else:
        head += ["1", "1", "1"]
    return frame(*head)


SESSION = [
    frame(9, 1, 1),
    frame(15, 1, "DU111, DU222"),
    frame(1, 6, 1, 1, "6000.25", "10", 0),
    frame(1, 6, 1, 4, "6001", "", 0),
    frame(2, 6, 1, 0, "12.5"),
    frame(2, 6, 1, 27, "1500"),
    frame(45, 6, 1, 24, "0.18"),
    frame(46, 6, 1, 45, "1767970800"),
    frame(21, 2, 13, 0, "0.2", "0.5", "12.5", "-1", "0.01", "0.3", "-0.5", "6000"),
    frame(21, 2, 83, 1, "-1", "-2", "-1", "-1", "-2", "0.3", "-0.5", "-1"),
    frame(58, 1, 1, 3),
    frame(4, 2, -1, 2104, "Market data farm connection is OK:usfarm", ""),
    frame(4, 2, 3, 200, "No security definition has been found for the request", ""),
    frame(52, 1, 4),
    frame(75, 5, "SMART", 416904, "SPXW", "100", 2, "20260109", "20260112", 3, "5990", "5995", "6000"),
    frame(76, 5),
    frame(17, 6, "20260108 09:30:00", "20260109 09:30:00", 4,
          "20260107", "5950", "6010", "5940", "6000", "-1", "-1", 0,
          "20260108 15:00:00 US/Eastern", "6000", "6002", "5999", "6001", "1200.5", "6000.5", 12,
          "1767970800", "6001", "6003", "6000", "6002", "10", "6001.5", 3,
          "20260109-15:00:00", "6002", "6004", "6001", "6003", "0", "0", 0),
    frame(49, 1, 1767970800),
    frame(999, 1, "unknown"),
]


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data if isinstance(data, bytes) else data.encode())


def tws_seeds():
    out = HERE / "corpus" / "tws"
    write(out / "session_176", hello(176) + contract_data(176) + b"".join(SESSION))
    write(out / "session_163", hello(163) + contract_data(163) + b"".join(SESSION))
    write(out / "refused_150", hello(150) + frame(9, 1, 1))
    write(out / "hello_only", hello(176))
    for i, f in enumerate(SESSION):
        write(out / f"message_{i:02d}", hello(176) + f)


def config_seeds():
    out = HERE / "corpus" / "config"
    defaults = json.loads((ROOT / "resources" / "default_config.json").read_text())
    write(out / "defaults.json", json.dumps(defaults, indent=2))
    old = {"config_version": 3, "IBKR_CONFIG": {"port": 4002}, "UI_SETTINGS": {"theme": "dark"},
           "GEXBOT_CONFIG": {"api_key": "  secret-key-123  "}}
    write(out / "old_version_with_key.json", json.dumps(old, indent=2))
    panels = {"config_version": 12, "UI_STATE": {
        "exposure_open_slots": [{"id": "exposure_1"}, {"id": "exposure_2"}],
        "panels": {"exposure_1": {"settings": {"spec": "classic/gex/zero/oi"}, "chart": {"bar_color": "#00ffb7"}},
                   "exposure_2": {"settings": {"spec": "state/vanna/next/vol"}}}},
        "CHART_SETTINGS": {"grid_alpha": 0.2}}
    write(out / "panels.json", json.dumps(panels))
    write(out / "duplicate_keys.json",
          '{"GEXBOT_CONFIG": {"api_key": "first"}, "GEXBOT_CONFIG": {"api_key": ""}, "UI_STATE": 3,'
          ' "APP_SETTINGS": [1, 2]}')
    write(out / "damaged_with_backup.json",
          '{"UI_SETTINGS": {"theme": "tal' + "\0bak" + json.dumps({"config_version": 12, "UI_SETTINGS": {"theme": "x"},
                                                                  "GEXBOT_CONFIG": {"api_key": "from-bak"}}))
    write(out / "damaged_redaction.json", '{"GEXBOT_CONFIG": {"api_\\u006bey": "abc\\"def", "api_key": "unterminated')
    write(out / "deep.json", '{"UI_STATE": ' + "[" * 40 + "]" * 40 + "}")


def instrument_seeds():
    out = HERE / "corpus" / "instruments"
    shipped = (ROOT / "resources" / "instrument_profiles.json").read_text()
    write(out / "shipped.json", shipped)
    catalogue = json.loads(shipped)
    first = next(iter(catalogue["instruments"]))
    small = {"default_instrument": "NOPE", "instruments": {first: catalogue["instruments"][first]}}
    write(out / "one_instrument.json", json.dumps(small, indent=1))
    fut = {"instruments": {"ES": {"description": "E-mini", "category": "future",
                                  "market_session": {"timezone": "America/Chicago", "open": "08:30", "close": "15:00",
                                                     "trading_hours": 23, "holiday_calendar": "CME",
                                                     "session_start": "17:00"},
                                  "index": {"symbol": "ES", "currency": "EUR"},
                                  "options": {"multiplier": 50, "strike_step": 0.25, "expiration_days": [0, 2, 4]}},
                           "BAD": {"market_session": {"timezone": "Mars/Olympus", "open": "9"},
                                   "options": {"strike_step": -1}}}}
    write(out / "future_and_bad.json", json.dumps(fut))
    write(out / "not_an_object.json", "[1, 2, 3]")


def chart(times, closes, meta, adjclose=False):
    def shifted(d):
        return [None if c is None else c + d for c in closes]
    quote = {"open": shifted(-1), "high": shifted(2), "low": shifted(-3), "close": closes}
    result = {"meta": meta, "timestamp": times, "indicators": {"quote": [quote]}}
    if adjclose:
        result["indicators"]["adjclose"] = [{"adjclose": [c * 0.99 if c is not None else None for c in closes]}]
    return json.dumps({"chart": {"result": [result], "error": None}})


def fetch_seeds():
    out = HERE / "corpus" / "fetch_answers"
    ny = {"exchangeTimezoneName": "America/New_York"}
    opens = [1767709800 + 86400 * i for i in range(3)]  # 09:30 New York, 2026-01-06..08
    write(out / "yahoo_daily.json", chart(opens, [5990.5, None, 6001.25], ny, adjclose=True))
    minutes = [1767969000 + 60 * i for i in range(4)]  # from 09:30 New York on 2026-01-09
    meta = dict(ny, regularMarketPrice=15.75, regularMarketTime=1767969180)
    write(out / "yahoo_minutes.json", chart(minutes, [15.5, 15.6, None, 15.7], meta))
    write(out / "yahoo_error.json", json.dumps({"chart": {"result": None, "error": {"code": "Not Found"}}}))
    write(out / "cboe_history.csv", "DATE,OPEN,HIGH,LOW,CLOSE\r\n01/06/2026,15.1,15.9,14.8,15.2\r\n"
                                    "01/07/2026,15.2,16.0,15.0,\"15.55\"\r\n\"01/08/2026\",1,1,1,-3\r\n")
    write(out / "cboe_quote.json", json.dumps({"data": {"symbol": "_VIX", "current_price": 15.8,
                                                        "last_trade_time": "2026-01-09T09:59:30"}}))
    write(out / "cboe_quote_offset.json", json.dumps({"data": {"current_price": "15.9",
                                                               "last_trade_time": "2026-01-09T14:59:30.250-05:00"}}))


def version_seeds():
    out = HERE / "corpus" / "versions"
    write(out / "plain.json", json.dumps({"versions": ["1.6.1", "1.7.0", "1.5.0"]}))
    write(out / "mixed.json", json.dumps({"versions": ["v1.7.0 Beta", "1.2", "1.2.0", "2.10", "1.x.3", "1.2rc1",
                                                       "-1.0", "version 1.2", 3, None, {"v": 1}, "9.0/../x"],
                                          "latest": "ignored"}))
    write(out / "empty.json", json.dumps({"versions": []}))
    write(out / "no_versions.json", json.dumps({"other": 1}))
    write(out / "bare_array.json", json.dumps(["1.0"]))
    write(out / "versions_null.json", json.dumps({"versions": None}))
    write(out / "long_digits.json", json.dumps({"versions": ["1." + "9" * 40, "1.2.3+build.7"]}))


def qt_geometry(left, top, width, height):
    """A window geometry as QWidget::saveGeometry writes it (format 3.0, one screen of 1920 x 1200)."""
    rect = struct.pack(">4i", left, top, left + width - 1, top + height - 1)
    return (struct.pack(">IHH", 0x1D9D0CB, 3, 0) + rect + rect + struct.pack(">iBBi", 0, 0, 0, 1920) + rect)


def layout_seeds():
    out = HERE / "corpus" / "layout"
    default = json.loads((ROOT / "resources" / "default_config.json").read_text())["UI_STATE"]["workspace_state"]
    write(out / "default.xml", default)
    write(out / "maximized.txt", default + "\0maxexposure_1")
    write(out / "maximized_unknown.txt", default + "\0maxno_such_panel")
    write(out / "truncated.xml", default[: len(default) // 2])
    write(out / "no_container.xml", '<?xml version="1.0" encoding="UTF-8"?>\n'
                                    '<QtAdvancedDockingSystem Version="1" UserVersion="0" Containers="0"/>\n')
    write(out / "not_xml.txt", "x\x9c\x03\x00\x00\x00\x00\x01")
    closed = default.replace('"dock_heatmap_2" Closed="0"', '"dock_heatmap_2" Closed="1"')
    write(out / "closed_and_unknown.xml", closed.replace("dock_vol_spread", "dock_vol_spread#7"))
    # A floating window saved on a monitor that is gone: far right and below every screen.
    geometry = base64.b64encode(qt_geometry(5000, 4000, 640, 480)).decode()
    docked = default.replace('                <Widget Name="dock_daily_vrp" Closed="0"/>\n', "").replace(
        'Tabs="10"', 'Tabs="9"')
    floating = docked.replace('Containers="1"', 'Containers="2"').replace(
        "    </Container>\n",
        "    </Container>\n    <Container Floating=\"1\">\n        <Geometry>" + geometry + "</Geometry>\n"
        "        <Area Tabs=\"1\" Current=\"dock_daily_vrp\">\n"
        "            <Widget Name=\"dock_daily_vrp\" Closed=\"0\"/>\n        </Area>\n    </Container>\n", 1)
    write(out / "floating_off_screen.xml", floating)


if __name__ == "__main__":
    layout_seeds()
    tws_seeds()
    config_seeds()
    instrument_seeds()
    if (ROOT / "src" / "utils" / "vol_quote.h").exists():
        fetch_seeds()
    if (ROOT / "src" / "managers" / "update_checker.h").exists():
        version_seeds()
