#!/usr/bin/env python3
"""odata_fixture.py [break | rows=N]

A small published 1C base for the tests: the OData interface of
http://127.0.0.1:<port>/base/odata/standard.odata with the catalogues
"Банки" and "Контрагенты" (a reference to "Банки" and an enumeration
attribute). User "Админ", password "secret". Prints the port on the first
line and serves until stdin closes.

With "break" the second page of rows of "Контрагенты" is cut off part-way;
with "rows=N" the catalogue holds N generated elements instead (benchmarks).
"""
import bisect
import base64
import json
import re
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit

ROOT = "/base/odata/standard.odata"
USER, PASSWORD = "Админ", "secret"
MODE = sys.argv[1] if len(sys.argv) > 1 else ""
BREAK = MODE == "break"

BANKS = [
    {"Ref_Key": "b0000000-0000-0000-0000-000000000001", "DeletionMark": False, "Code": "001",
     "Description": "Сбербанк", "БИК": "044525225", "Город": "Москва"},
    {"Ref_Key": "b0000000-0000-0000-0000-000000000002", "DeletionMark": False, "Code": "002",
     "Description": "Тульский банк", "БИК": "047003001", "Город": "Тула"},
]
NO_BANK = "00000000-0000-0000-0000-000000000000"
PARTNERS = [
    {"Ref_Key": "c0000000-0000-0000-0000-000000000001", "DeletionMark": False, "Code": "000000001",
     "Description": "Ромашка", "ИНН": "7701000001", "Оборот": "1 234,5", "Сумма": 1500.25,
     "ДатаРегистрации": "2015-03-10T00:00:00", "Активен": True,
     "Банк_Key": BANKS[0]["Ref_Key"], "Вид": "ЮрЛицо", "Город": "Москва"},
    {"Ref_Key": "c0000000-0000-0000-0000-000000000002", "DeletionMark": False, "Code": "000000002",
     "Description": "Лютик", "ИНН": "7101000002", "Оборот": "10", "Сумма": 0,
     "ДатаРегистрации": "1900-05-01T00:00:00", "Активен": False,
     "Банк_Key": BANKS[1]["Ref_Key"], "Вид": "ФизЛицо", "Город": ""},
    {"Ref_Key": "c0000000-0000-0000-0000-000000000003", "DeletionMark": False, "Code": "000000003",
     "Description": "Василёк", "ИНН": "7701000003", "Оборот": "", "Сумма": 7,
     "ДатаРегистрации": "2021-12-01T09:30:00", "Активен": True,
     "Банк_Key": NO_BANK, "Вид": "ЮрЛицо", "Город": "москва"},
]

if MODE.startswith("rows="):
    PARTNERS = [
        {"Ref_Key": "c%031d" % i, "DeletionMark": False, "Code": "%09d" % i, "Description": "Контрагент %d" % i,
         "ИНН": "77%08d" % i, "Оборот": "1 234,5", "Сумма": i * 1.5, "ДатаРегистрации": "2020-01-%02dT00:00:00" % (i % 28 + 1),
         "Активен": i % 2 == 0, "Банк_Key": BANKS[i % 2]["Ref_Key"], "Вид": "ЮрЛицо", "Город": "Город %d" % (i % 50)}
        for i in range(1, int(MODE[5:]) + 1)]

METADATA = """<?xml version="1.0" encoding="UTF-8"?>
<edmx:Edmx xmlns:edmx="http://schemas.microsoft.com/ado/2007/06/edmx" Version="1.0">
 <edmx:DataServices xmlns:m="http://schemas.microsoft.com/ado/2007/08/dataservices/metadata" m:DataServiceVersion="3.0">
  <Schema xmlns="http://schemas.microsoft.com/ado/2009/11/edm" Namespace="StandardODATA">
   <EntityType Name="Catalog_Банки">
    <Key><PropertyRef Name="Ref_Key"/></Key>
    <Property Name="Ref_Key" Type="Edm.Guid" Nullable="false"/>
    <Property Name="DeletionMark" Type="Edm.Boolean"/>
    <Property Name="Code" Type="Edm.String"/>
    <Property Name="Description" Type="Edm.String"/>
    <Property Name="БИК" Type="Edm.String"/>
    <Property Name="Город" Type="Edm.String"/>
   </EntityType>
   <EntityType Name="Catalog_Контрагенты">
    <Key><PropertyRef Name="Ref_Key"/></Key>
    <Property Name="Ref_Key" Type="Edm.Guid" Nullable="false"/>
    <Property Name="DeletionMark" Type="Edm.Boolean"/>
    <Property Name="Code" Type="Edm.String"/>
    <Property Name="Description" Type="Edm.String"/>
    <Property Name="ИНН" Type="Edm.String"/>
    <Property Name="Оборот" Type="Edm.String"/>
    <Property Name="Сумма" Type="Edm.Double"/>
    <Property Name="ДатаРегистрации" Type="Edm.DateTime"/>
    <Property Name="Активен" Type="Edm.Boolean"/>
    <Property Name="Банк_Key" Type="Edm.Guid"/>
    <Property Name="Вид" Type="StandardODATA.Enum_ВидыКонтрагентов"/>
    <Property Name="Город" Type="Edm.String"/>
    <Property Name="Контакты" Type="Collection(StandardODATA.Catalog_Контрагенты_Контакты_RowType)"/>
    <NavigationProperty Name="Банк" Relationship="StandardODATA.Catalog_Контрагенты_Банк" FromRole="Begin" ToRole="End"/>
   </EntityType>
   <EnumType Name="Enum_ВидыКонтрагентов" UnderlyingType="Edm.Int32">
    <Member Name="ЮрЛицо" Value="0"/>
    <Member Name="ФизЛицо" Value="1"/>
   </EnumType>
   <Association Name="Catalog_Контрагенты_Банк">
    <End Role="Begin" Type="StandardODATA.Catalog_Контрагенты" Multiplicity="*"/>
    <End Role="End" Type="StandardODATA.Catalog_Банки" Multiplicity="0..1"/>
   </Association>
   <EntityContainer Name="StandardODATA" m:IsDefaultEntityContainer="true">
    <EntitySet Name="Catalog_Банки" EntityType="StandardODATA.Catalog_Банки"/>
    <EntitySet Name="Catalog_Контрагенты" EntityType="StandardODATA.Catalog_Контрагенты"/>
   </EntityContainer>
  </Schema>
 </edmx:DataServices>
</edmx:Edmx>
"""

SETS = {"Catalog_Банки": BANKS, "Catalog_Контрагенты": PARTNERS}
CONDITION = re.compile(r"Code (gt|ge|lt|le|eq) '((?:[^']|'')*)'")
state = {"pages": 0}
CODES = {}
lock = threading.Lock()


def filtered(name, text):
    # Rows are kept in code order: every condition narrows a slice by bisection.
    rows = SETS[name]
    codes = [r["Code"] for r in rows] if name not in CODES else CODES[name]
    CODES[name] = codes
    lo, hi = 0, len(rows)
    for op, value in CONDITION.findall(text or ""):
        value = value.replace("''", "'")
        if op in ("gt", "ge", "eq"):
            lo = max(lo, (bisect.bisect_right if op == "gt" else bisect.bisect_left)(codes, value))
        if op in ("lt", "le", "eq"):
            hi = min(hi, (bisect.bisect_left if op == "lt" else bisect.bisect_right)(codes, value))
    return rows[lo:hi] if lo < hi else []


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, kind="application/json", cut=False):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", kind + "; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        if status == 401:
            self.send_header("WWW-Authenticate", 'Basic realm="1C"')
        self.end_headers()
        if cut:
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(data)

    def authorised(self):
        header = self.headers.get("Authorization", "")
        if not header.startswith("Basic "):
            return False
        user, _, password = base64.b64decode(header[6:]).decode("utf-8").partition(":")
        return user == USER and password == PASSWORD

    def do_GET(self):
        if not self.authorised():
            self.send(401, '{"odata.error":{"message":{"value":"Не пройдена аутентификация"}}}')
            return
        parts = urlsplit(self.path)
        path = unquote(parts.path)
        args = {k: v[0] for k, v in parse_qs(parts.query, keep_blank_values=True).items()}
        if not path.startswith(ROOT + "/"):
            self.send(404, '{"odata.error":{"message":{"value":"Нет такого адреса"}}}')
            return
        rest = path[len(ROOT) + 1:]
        if rest == "$metadata":
            self.send(200, METADATA, "application/xml")
            return
        counting = rest.endswith("/$count")
        name = rest[: -len("/$count")] if counting else rest
        if name not in SETS:
            self.send(404, '{"odata.error":{"message":{"value":"Нет такого набора"}}}')
            return
        rows = filtered(name, args.get("$filter"))
        if counting:
            self.send(200, str(len(rows)), "text/plain")
            return
        order = args.get("$orderby", "Code")
        rows = sorted(rows, key=lambda r: r["Code"], reverse=order.endswith("desc"))
        if "$top" in args:
            rows = rows[: int(args["$top"])]
        expand = [e for e in args.get("$expand", "").split(",") if e]
        out = []
        for r in rows:
            r = dict(r)
            for nav in expand:
                key = r.get(nav + "_Key")
                r[nav] = next((dict(b) for b in BANKS if b["Ref_Key"] == key), None)
            out.append(r)
        cut = False
        if BREAK and name == "Catalog_Контрагенты" and not order.endswith("desc"):
            with lock:
                state["pages"] += 1
                cut = state["pages"] == 2
        body = json.dumps({"odata.metadata": "http://127.0.0.1" + ROOT + "/$metadata#" + name, "value": out},
                          ensure_ascii=False)
        self.send(200, body, cut=cut)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
