#include "common/user_base_row.h"

#include "common/base_image.h"

namespace talvenor {

namespace {

// Where each column lives in the data set; -1 when the server did not send it.
struct TColumns {
  explicit TColumns(const TDataSet& ds)
      : USER_UID(ds.FieldIndex("USER_UID")),
        BASE_UID(ds.FieldIndex("BASE_UID")),
        PKEY(ds.FieldIndex("PKEY")),
        LOGIN(ds.FieldIndex("LOGIN")),
        PASS(ds.FieldIndex("PASS")),
        AUTOLOGIN(ds.FieldIndex("AUTOLOGIN")),
        PATH(ds.FieldIndex("PATH")),
        EXEC_PARAMS(ds.FieldIndex("EXEC_PARAMS")),
        P1C_RUNMODE(ds.FieldIndex("P1C_RUNMODE")),
        CAPTION(ds.FieldIndex("CAPTION")),
        TYPE(ds.FieldIndex("TYPE")),
        SHOWING(ds.FieldIndex("SHOWING")),
        COMMANDLINE(ds.FieldIndex("COMMANDLINE")),
        P1C_EXEC_PARAMS(ds.FieldIndex("P1C_EXEC_PARAMS")),
        P1C_FILE_DB(ds.FieldIndex("P1C_FILE_DB")),
        P1C_80_81_TYPE(ds.FieldIndex("P1C_80_81_TYPE")),
        P1C_82_TYPE(ds.FieldIndex("P1C_82_TYPE")),
        P1C_83_TYPE(ds.FieldIndex("P1C_83_TYPE")),
        P1C_8_SERVER(ds.FieldIndex("P1C_8_SERVER")),
        P1C_8_IB(ds.FieldIndex("P1C_8_IB")),
        P1C_8_WEB(ds.FieldIndex("P1C_8_WEB")),
        P1C_82_VERSION(ds.FieldIndex("P1C_82_VERSION")),
        P1C_83_VERSION(ds.FieldIndex("P1C_83_VERSION")),
        LOCKED(ds.FieldIndex("LOCKED")),
        LOCKED_DATE(ds.FieldIndex("LOCKED_DATE")),
        LOCKED_DATE_END(ds.FieldIndex("LOCKED_DATE_END")),
        LOCKED_TEXT(ds.FieldIndex("LOCKED_TEXT")) {}

  int USER_UID, BASE_UID, PKEY, LOGIN, PASS, AUTOLOGIN, PATH, EXEC_PARAMS, P1C_RUNMODE;
  int CAPTION, TYPE, SHOWING, COMMANDLINE, P1C_EXEC_PARAMS, P1C_FILE_DB, P1C_80_81_TYPE;
  int P1C_82_TYPE, P1C_83_TYPE, P1C_8_SERVER, P1C_8_IB, P1C_8_WEB, P1C_82_VERSION;
  int P1C_83_VERSION, LOCKED, LOCKED_DATE, LOCKED_DATE_END, LOCKED_TEXT;
};

const TValue& CellOf(const TRow& row, int column) {
  static const TValue null;
  if (column < 0 || static_cast<size_t>(column) >= row.size()) return null;
  return row[static_cast<size_t>(column)];
}

uint8_t Byte(const TValue& v, uint8_t out_of_range) {
  const int64_t n = v.AsLargeInt();
  return n >= 0 && n <= 255 ? static_cast<uint8_t>(n) : out_of_range;
}

TOwnBase ReadRow(const TColumns& c, const TRow& row) {
  TOwnBase r;
  TUserBase1C& n = r.Node;
  n.IsFolder = false;
  n.AutoLogin = CellOf(row, c.AUTOLOGIN).AsBoolean();
  n.USER_UID = CellOf(row, c.USER_UID).AsInteger();
  n.BASE_UID = CellOf(row, c.BASE_UID).AsInteger();
  n.Login = CellOf(row, c.LOGIN).AsText();
  n.Pass = CellOf(row, c.PASS).AsText();
  n.Path = CellOf(row, c.PATH).AsText();
  n.EXEC_PARAMS = CellOf(row, c.EXEC_PARAMS).AsText();
  n.BaseType = Byte(CellOf(row, c.TYPE), 255);
  n.PKEY = CellOf(row, c.PKEY).AsInteger();
  n.P1C_RUNMODE = Byte(CellOf(row, c.P1C_RUNMODE), rmThick);
  n.Showing = CellOf(row, c.SHOWING).AsBoolean();
  n.Caption = CellOf(row, c.CAPTION).AsText();

  TBaseLaunch& b = r.Base;
  b.COMMANDLINE = CellOf(row, c.COMMANDLINE).AsText();
  b.P1C_EXEC_PARAMS = CellOf(row, c.P1C_EXEC_PARAMS).AsText();
  b.P1C_FILE_DB = CellOf(row, c.P1C_FILE_DB).AsText();
  b.P1C_80_81_TYPE = CellOf(row, c.P1C_80_81_TYPE).AsInteger();
  b.P1C_82_TYPE = CellOf(row, c.P1C_82_TYPE).AsInteger();
  b.P1C_83_TYPE = CellOf(row, c.P1C_83_TYPE).AsInteger();
  b.P1C_8_SERVER = CellOf(row, c.P1C_8_SERVER).AsText();
  b.P1C_8_IB = CellOf(row, c.P1C_8_IB).AsText();
  b.P1C_8_WEB = CellOf(row, c.P1C_8_WEB).AsText();
  b.P1C_82_VERSION = CellOf(row, c.P1C_82_VERSION).AsText();
  b.P1C_83_VERSION = CellOf(row, c.P1C_83_VERSION).AsText();
  b.LOCKED = CellOf(row, c.LOCKED).AsBoolean();
  b.LOCKED_DATE = CellOf(row, c.LOCKED_DATE).AsDateTime();
  b.LOCKED_DATE_END = CellOf(row, c.LOCKED_DATE_END).AsDateTime();
  b.LOCKED_TEXT = CellOf(row, c.LOCKED_TEXT).AsText();

  n.ImageIndex = BasesImageIndex(n.BaseType, b.COMMANDLINE);
  return r;
}

}  // namespace

std::vector<TOwnBase> OwnBasesFromDataSet(const TDataSet& list) {
  const TColumns columns(list);
  std::vector<TOwnBase> out;
  out.reserve(list.Rows.size());
  for (const TRow& row : list.Rows) out.push_back(ReadRow(columns, row));
  return out;
}

bool FindOwnBase(const TDataSet& list, int32_t pkey, TOwnBase& out) {
  const TColumns columns(list);
  for (const TRow& row : list.Rows) {
    if (CellOf(row, columns.PKEY).AsLargeInt() != pkey) continue;
    out = ReadRow(columns, row);
    return true;
  }
  return false;
}

}  // namespace talvenor
