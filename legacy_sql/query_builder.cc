// The SELECT statement of a legacy query: columns, FROM with joins, WHERE from
// the ranges, GROUP BY, ORDER BY, and the command parts.

#include "query_builder.h"

#include <cstring>

#include "legacy_values.h"
#include "like_pattern.h"

namespace vldb::legacy_sql {
namespace {

constexpr std::int32_t kInvalid = OLD_DB::physDbInvalidRequest;
constexpr std::int32_t kNotSupported = OLD_DB::physDbNotSupported;

// Thrown inside the builder only, turned into the BuildFailure.
struct Refusal {
  // `code` takes one of the two constants above. kInvalid goes with records that contradict
  // themselves or each other, kNotSupported with requests that are understood but cannot be put
  // into SQL here.
  std::int32_t code;
  std::string message;
};

// Being [[noreturn]], it can end a function that returns a value, as fileOf and namedField do,
// without a dummy return after it.
[[noreturn]] void refuse(std::int32_t code, std::string message) {
  throw Refusal{code, std::move(message)};
}

// A null pointer compares equal to an empty string, so optional record texts need no null check
// before they come here. The comparison is byte by byte on the narrow text, case included.
bool sameText(const char* a, const char* b) {
  return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

// Copies the bytes instead of casting the pointer, because a value in a host's buffer need not be
// aligned for T. The caller must know that sizeof(T) bytes are readable at `p`.
template <class T>
T readAs(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// A field as SQL: a database field, or an expression field's text.
struct FieldSql {
  std::string sql;
  // range() compares this with 15 to decide whether the date-time form is needed. An expression,
  // at -1, is therefore compared as it stands.
  std::int16_t fieldType = -1;  // -1: an expression
};

// Serves a single build() call: binds_ is moved out at the end and extraWhere_ only grows. Input
// and dialect are held by reference and must outlive the object. Each helper gives up by throwing
// a Refusal, so no half-built query leaves the class.
class Builder {
 public:
  Builder(const QueryInput& input, const Dialect& dialect) : in_(input), d_(dialect) {}

  BuiltQuery build() {
    BuiltQuery out;
    out.parts.opening1 = "SELECT ";
    out.parts.opening2 = columns(&out.columns);
    out.parts.firstKeyword = " FROM ";
    // Must run before secondText is put together, because fromClause() also fills extraWhere_ with
    // link conditions that belong in WHERE.
    out.parts.firstText = fromClause();
    std::string where;
    // Three sources for the selection, in order of precedence: the lookup key, the tree, the flat
    // range list. With a lookup key neither the tree nor the ranges are read.
    if (in_.lookupField >= 0) {
      FieldSql key = fileField(0, in_.lookupField);
      where = key.sql + " = " + marker();
      // A null value holds the place of the key, so that marker 1 and binds[0] belong together.
      // The marker is made before this push, since its number is the current size plus one.
      binds_.push_back(BoundValue{});
      out.lookupBind = 0;
    } else if (in_.selection != nullptr) {
      where = node(in_.selection);
    } else {
      // Without a tree the ranges are joined by AND; a range that sets no condition gives an empty
      // text, which both() drops.
      for (std::int32_t i = 0; i < in_.rangeCount; ++i) where = both(where, range(i));
    }
    out.parts.secondKeyword = " WHERE ";
    // Link conditions stand first, but they compare field with field and bind nothing, so the
    // marker numbers of the selection are not shifted.
    out.parts.secondText = both(extraWhere_, where);
    out.parts.thirdKeyword = " GROUP BY ";
    out.parts.thirdText = groupClause();
    out.parts.closingKeyword = " ORDER BY ";
    out.parts.closingText = orderClause();

    ClauseOverrideText overrides[3];
    // Without options the three entries keep `present` false, and composeCommand then joins the
    // parts unchanged.
    for (int g = 0; in_.options != nullptr && g < 3; ++g) {
      const PreQEClauseOverride& clause = in_.options->clauses[g];
      overrides[g].present = true;
      overrides[g].replace = clause.replace != 0;
      overrides[g].hasA = clause.textA != nullptr;
      overrides[g].hasB = clause.textB != nullptr;
      if (overrides[g].hasA) overrides[g].textA = utf8(clause.textA, "a clause override");
      if (overrides[g].hasB) overrides[g].textB = utf8(clause.textB, "a clause override");
    }
    bool keepsSelection = true;
    out.sql = composeCommand(out.parts, overrides, &keepsSelection);
    // Values are bound by the WHERE text alone; columns, joins, group and sort add none. Whether
    // that text survived therefore decides about the whole list.
    if (keepsSelection) {
      out.binds = std::move(binds_);
    } else {
      // The reader needs the key's marker to bind a new key, so a lookup whose condition was
      // replaced is refused rather than run without it.
      if (out.lookupBind >= 0) {
        refuse(kNotSupported, "lookup reading needs the selection that a clause override replaced");
      }
      // The markers went away with the replaced text; values left here would have no marker to
      // match.
      out.binds.clear();
    }
    return out;
  }

 private:
  // Text that cannot be converted ends the build, and so does an input without a toUtf8 function.
  // `what` only names the text in the message.
  std::string utf8(const char* narrow, const char* what) const {
    std::optional<std::string> text = in_.toUtf8 ? in_.toUtf8(narrow) : std::nullopt;
    if (!text) refuse(kInvalid, std::string(what) + " cannot be read in the current code page");
    return *text;
  }
  std::string q(const std::string& name) const { return d_.quoteIdentifier(name); }
  // Gives the number the next value will have: with two values bound it is 3, "$3" in PostgreSQL.
  // Each call must be followed by one push to binds_ before the next call, or two markers share a
  // number.
  std::string marker() { return d_.placeholder(static_cast<int>(binds_.size()) + 1); }
  // An empty text means "no condition", so it leaves no stray AND. Neither side is put in
  // parentheses: a side holding an OR must bring its own, as nodeCondition() and range() see to.
  static std::string both(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " AND " + b;
  }

  const PreQEFieldInfo* fieldRecord(int file, int field) const {
    const FileInput& f = in_.files[file];
    // The number must fit both the record array and the list of column names, since fileField()
    // uses it for both. A number from a link or a lookup gets its range check here.
    if (f.info == nullptr || f.info->fields == nullptr || field < 0 ||
        field >= f.info->fieldCount || field >= static_cast<int>(f.columns.size())) {
      refuse(kInvalid, "field number " + std::to_string(field) + " is not a field of file " +
                           std::to_string(file));
    }
    // compactFields sets the distance between records, so a record is reached through fieldInfoAt
    // and not by plain indexing.
    return OLD_DB::fieldInfoAt(f.info->fields, field, f.compactFields);
  }

  std::string aliasOf(int file) const {
    const PreQEDataFileInfo* info = in_.files[file].info;
    return utf8(info != nullptr && info->name != nullptr ? info->name : "", "a table alias");
  }

  FieldSql fileField(int file, int field) const {
    const PreQEFieldInfo* record = fieldRecord(file, field);
    return {q(aliasOf(file)) + "." + q(in_.files[file].columns[field]), record->fieldType};
  }

  // A field named by the alias of its table and its name, or (without an
  // alias) an expression field by its name.
  FieldSql namedField(const char* alias, const char* name) const {
    if (name == nullptr) refuse(kInvalid, "a field without a name");
    // Expression fields belong to no table, so a null or empty alias looks in the expression list
    // alone and never falls back to the tables.
    if (alias == nullptr || *alias == '\0') {
      for (std::int32_t i = 0; in_.expressions != nullptr && i < in_.expressionCount; ++i) {
        const PreQEExpression* e = in_.expressions[i];
        if (e != nullptr && sameText(e->fieldName, name) && e->expressionText != nullptr) {
          // The parentheses keep the host's text together when an operator follows: a + b compared
          // with marker 1 becomes (a + b) = $1.
          return {"(" + utf8(e->expressionText, "an expression") + ")", -1};
        }
      }
      refuse(kInvalid, "no expression field named " + utf8(name, "a field name"));
    }
    for (std::size_t file = 0; file < in_.files.size(); ++file) {
      const PreQEDataFileInfo* info = in_.files[file].info;
      // `alias` is not empty here, so a file without a name cannot match. The first file with the
      // alias decides: if it lacks the field the build is refused, even if a later file has the
      // same alias.
      if (info == nullptr || !sameText(info->name, alias)) continue;
      for (int j = 0; j < info->fieldCount && j < static_cast<int>(in_.files[file].columns.size()); ++j) {
        if (sameText(OLD_DB::fieldInfoAt(info->fields, j, in_.files[file].compactFields)->name, name)) {
          return fileField(static_cast<int>(file), j);
        }
      }
      refuse(kInvalid, "no field " + utf8(name, "a field name") + " in table " +
                           utf8(alias, "a table alias"));
    }
    refuse(kInvalid, "no table with the alias " + utf8(alias, "a table alias") + " in the query");
  }

  // ---- Columns ----

  std::string columns(std::vector<OutputColumn>* out) {
    std::string list;
    // Each add() in this method is paired with one push to `out`, which keeps the result columns
    // and their OutputColumn entries in the same order. The reader depends on that.
    auto add = [&](const std::string& sql) { list += (list.empty() ? "" : ", ") + sql; };
    for (std::size_t file = 0; file < in_.files.size(); ++file) {
      const PreQEDataFileInfo* info = in_.files[file].info;
      if (info == nullptr) refuse(kInvalid, "a file without its information");
      for (int j = 0; j < info->fieldCount; ++j) {
        // Unselected fields are passed over, yet fieldRecord() has already checked the number, so
        // a file with fewer column names than field records is refused either way.
        if (fieldRecord(static_cast<int>(file), j)->selected == 0) continue;
        add(fileField(static_cast<int>(file), j).sql);
        OutputColumn column;
        column.file = static_cast<int>(file);
        column.field = j;
        out->push_back(column);
      }
    }
    int computed = 0;
    for (std::int16_t i = 0; in_.descriptors != nullptr && i < in_.descriptorCount; ++i) {
      const PreQEFieldDescriptor* descriptor = in_.descriptors[i];
      if (descriptor == nullptr) refuse(kInvalid, "a field descriptor is missing");
      // A descriptor with neither mark is a plain field; it is in the list already if its record
      // is selected.
      if (descriptor->aggregateCode == 0 && descriptor->isExpression == 0) continue;
      // The null alias sends an expression to the expression list, whatever alias its descriptor
      // carries.
      std::string sql = namedField(descriptor->isExpression != 0 ? nullptr : descriptor->alias,
                                   descriptor->fieldName).sql;
      if (descriptor->aggregateCode != 0) {
        std::string aggregate = d_.aggregate(descriptor->aggregateCode, sql);
        // An empty text is how the dialect says that it has no such aggregate.
        if (aggregate.empty()) {
          refuse(kNotSupported, "aggregate code " + std::to_string(descriptor->aggregateCode) +
                                    " is not supported");
        }
        sql = aggregate;
      }
      add(sql);
      OutputColumn column;
      column.computed = true;
      // Counts computed fields, not descriptors: for a plain field, a sum and an expression, the
      // sum gets 0 and the expression 1.
      column.computedIndex = computed++;
      column.descriptor = descriptor;
      out->push_back(column);
    }
    // A query can ask for no column at all and still needs its rows; NULL keeps the SELECT valid,
    // and `out` stays empty.
    return list.empty() ? "NULL" : list;
  }

  // ---- FROM ----

  int fileOf(const PreQEDataFileInfo* info) const {
    // Files are told apart by the address of their information record, not by name, so a link must
    // point to the very records given in `files`.
    for (std::size_t i = 0; i < in_.files.size(); ++i) {
      if (in_.files[i].info == info) return static_cast<int>(i);
    }
    refuse(kInvalid, "a link names a file that is not one of the query's");
  }

  std::string tableReference(int file) const {
    const FileInput& f = in_.files[file];
    std::string name = f.schema.empty() ? q(f.table) : q(f.schema) + "." + q(f.table);
    return name + " AS " + q(aliasOf(file));
  }

  struct Join {
    int file;
    bool cross;
    JoinKind kind;
    std::vector<std::string> conditions;
  };

  // Swapping the two sides of a join swaps left and right; inner and full outer joins read the
  // same from both sides.
  static JoinKind mirrored(JoinKind kind) {
    if (kind == JoinKind::leftOuter) return JoinKind::rightOuter;
    if (kind == JoinKind::rightOuter) return JoinKind::leftOuter;
    return kind;
  }

  std::vector<std::string> linkConditions(const PreQELinkInfo& link, int from, int to,
                                          const char* op) const {
    // Checked before the count is used as an index into the link's two field lists. Zero is
    // allowed and gives a join without conditions.
    if (link.pairCount < 0 || link.pairCount > OLD_DB::maxLinkFieldPairs) {
      refuse(kInvalid, "a link with " + std::to_string(link.pairCount) + " field pairs");
    }
    std::vector<std::string> out;
    for (int p = 0; p < link.pairCount; ++p) {
      // The from-field stays on the left whichever file is joined later, so `>` or `<` needs no
      // turning when the join kind is mirrored.
      out.push_back(fileField(from, link.fromFields[p]).sql + " " + op + " " +
                    fileField(to, link.toFields[p]).sql);
    }
    return out;
  }

  std::string fromClause() {
    if (in_.files.empty()) refuse(kInvalid, "a query without files");
    std::vector<Join> joins{{0, false, JoinKind::inner, {}}};
    // For each file its position in `joins`, or -1 while it is not in the FROM clause. File 0
    // opens the clause and has position 0.
    std::vector<int> joinOf(in_.files.size(), -1);
    joinOf[0] = 0;
    std::vector<std::string> extra;  // conditions of links within the joined files
    std::vector<const PreQELinkInfo*> pending;
    for (std::int16_t i = 0; in_.links != nullptr && i < in_.linkCount; ++i) {
      if (in_.links[i] == nullptr) refuse(kInvalid, "a link record is missing");
      pending.push_back(in_.links[i]);
    }
    // Sweeps the pending links until a sweep places none, then adds one unreached file by CROSS
    // JOIN and sweeps again. With files 0, 1, 2 and one link from 1 to 2, file 1 is cross joined
    // first, then the link joins file 2. Once every file is placed no link can still be waiting,
    // so the loop ends.
    for (;;) {
      bool progress = false;
      for (auto it = pending.begin(); it != pending.end();) {
        const PreQELinkInfo& link = **it;
        const int from = fileOf(link.fromFile), to = fileOf(link.toFile);
        // A join needs one side that is already in the clause. The link stays pending, as a later
        // link or a cross join may bring in one of its files.
        if (joinOf[from] < 0 && joinOf[to] < 0) {
          ++it;
          continue;
        }
        JoinKind kind = JoinKind::inner;
        const char* op = "=";
        switch (link.lookupType) {
          case OLD_DB::lookupEqual: break;
          case OLD_DB::lookupEqualJoinType2: kind = JoinKind::leftOuter; break;
          case OLD_DB::lookupEqualJoinType4: kind = JoinKind::rightOuter; break;
          case OLD_DB::lookupEqualJoinType8: kind = JoinKind::fullOuter; break;
          case OLD_DB::lookupGreaterThan: op = ">"; break;
          case OLD_DB::lookupLessThan: op = "<"; break;
          case OLD_DB::lookupGreaterOrEqual: op = ">="; break;
          case OLD_DB::lookupLessOrEqual: op = "<="; break;
          case OLD_DB::lookupNotEqual: op = "<>"; break;
          default:
            refuse(kNotSupported, "links of lookup type " + std::to_string(link.lookupType) +
                                      " are not supported");
        }
        std::vector<std::string> conditions = linkConditions(link, from, to, op);
        // The file joined later carries the link; seen from it, the link
        // runs backwards when it is the from-file.
        int later = joinOf[from] < 0 ? from : joinOf[to] < 0 ? to
                    : (joinOf[from] > joinOf[to] ? from : to);
        // Say file 0 is in the clause and a left outer link runs from file 1 to file 0. File 1 is
        // joined later and is the from-file, so the clause reads file 0 RIGHT JOIN file 1, which
        // still keeps all rows of file 1.
        JoinKind seen = later == from ? mirrored(kind) : kind;
        if (!d_.supportsJoin(seen)) {
          refuse(kNotSupported, d_.joinKeyword(seen) + " is not supported by this database");
        }
        // The usual case: the link brings in a new file, whose position is the current length of
        // `joins`.
        if (joinOf[later] < 0) {
          joinOf[later] = static_cast<int>(joins.size());
          joins.push_back({later, false, seen, std::move(conditions)});
        } else if (from == to || (kind == JoinKind::inner && joinOf[later] == 0)) {
          // A link from a file to itself joins nothing new; its conditions go to WHERE by way of
          // extraWhere_.
          extra.insert(extra.end(), conditions.begin(), conditions.end());
        } else {
          // Both files are in the clause already, so the conditions are added to the ON of the
          // later one, where both tables can be named. That join has a single kind, and a cross
          // join has no ON, hence the refusal of a mix.
          Join& join = joins[joinOf[later]];
          if (join.cross || join.kind != seen) {
            refuse(kNotSupported, "links of different kinds between the same files are not supported");
          }
          join.conditions.insert(join.conditions.end(), conditions.begin(), conditions.end());
        }
        it = pending.erase(it);
        progress = true;
      }
      if (progress) continue;
      // Picks the lowest file number not yet placed; one file at a time, since pending links may
      // now reach the others.
      std::size_t next = 0;
      while (next < joinOf.size() && joinOf[next] >= 0) ++next;
      if (next == joinOf.size()) break;
      joinOf[next] = static_cast<int>(joins.size());
      joins.push_back({static_cast<int>(next), true, JoinKind::inner, {}});
    }
    std::string from = tableReference(0);
    for (std::size_t i = 1; i < joins.size(); ++i) {
      const Join& join = joins[i];
      if (join.cross) {
        from += " CROSS JOIN " + tableReference(join.file);
        continue;
      }
      std::string on;
      for (const std::string& c : join.conditions) on = both(on, c);
      // A link with no field pairs leaves `on` empty, but the join still needs a condition, so one
      // that holds for all rows is written.
      from += " " + d_.joinKeyword(join.kind) + " " + tableReference(join.file) + " ON " +
              (on.empty() ? "1 = 1" : on);
    }
    for (const std::string& c : extra) extraWhere_ = both(extraWhere_, c);
    return from;
  }

  // ---- WHERE ----

  std::string node(const PreQESelectionNode* n) { return nodeCondition(n); }

  std::string nodeCondition(const PreQESelectionNode* n) {
    if (n == nullptr) return std::string();
    // In a leaf, `count` is not a number of children but the index of the range; range() checks
    // it.
    if (n->nodeKind == OLD_DB::rangeLeafNode) return range(n->count);
    if (n->nodeKind != OLD_DB::allOfNode && n->nodeKind != OLD_DB::anyOfNode) {
      refuse(kInvalid, "a selection node of kind " + std::to_string(n->nodeKind));
    }
    std::vector<std::string> parts;
    // Remembered so that the values bound by this node's children can be dropped again.
    const std::size_t bindsBefore = binds_.size();
    for (int i = 0; n->children != nullptr && i < n->count; ++i) {
      std::string c = nodeCondition(n->children[i]);
      // A child that sets no condition makes an any-of node hold always,
      // and the values its other children bound are not used.
      if (c.empty() && n->nodeKind == OLD_DB::anyOfNode) {
        // Marker numbers follow the size of binds_. If two values were bound before this node and
        // a child added a third, cutting back to two makes the next marker number 3 again, with no
        // gap. The children not yet visited are skipped.
        binds_.resize(bindsBefore);
        return std::string();
      }
      if (!c.empty()) parts.push_back(std::move(c));
    }
    std::string out;
    for (const std::string& p : parts) {
      out += (out.empty() ? "" : n->nodeKind == OLD_DB::allOfNode ? " AND " : " OR ") + p;
    }
    // Parentheses keep an OR inside an AND together. A single part needs none of its own, because
    // range() leaves at most an AND bare, which binds tighter than OR.
    return parts.size() > 1 ? "(" + out + ")" : out;
  }

  // One bound of a range as a value to bind; a pattern gives its LIKE form.
  BoundValue boundValue(const void* p, std::int16_t type, std::optional<std::string>* pattern) const {
    const char* text = static_cast<const char*>(p);
    for (std::string_view prefix : {kLikePrefix, kStartsWithPrefix}) {
      // Tried before the type is looked at. When a prefix matches, the result is in `pattern` and
      // the returned value is a mere null, so callers must test `pattern` first.
      if (std::strncmp(text, prefix.data(), prefix.size()) == 0) {
        *pattern = likePatternOf(utf8(text, "a pattern"), d_.likeEscape());
        return BoundValue{};
      }
    }
    BoundValue v;
    auto integer = [&](std::int64_t i) {
      v.kind = BoundValue::integer;
      v.integerValue = i;
    };
    // For dates and times, where an empty text from the conversion means the value was out of
    // range. Ordinary strings do not pass through here, so an empty string can be bound.
    auto textValue = [&](std::string s) {
      if (s.empty()) refuse(kInvalid, "a date or time value out of range");
      v.kind = BoundValue::text;
      v.textValue = std::move(s);
    };
    switch (type) {
      case 0: integer(readAs<std::int8_t>(p)); break;
      case 1: integer(readAs<std::uint8_t>(p)); break;
      case 2: case 8: integer(readAs<std::int16_t>(p)); break;
      case 3: integer(readAs<std::uint16_t>(p)); break;
      case 4: case 100: case 101: integer(readAs<std::int32_t>(p)); break;
      case 5: integer(readAs<std::uint32_t>(p)); break;
      case 17: integer(readAs<std::int64_t>(p)); break;
      case 18: {
        std::uint64_t u = readAs<std::uint64_t>(p);
        // Bound integers are signed 64-bit, so 9223372036854775807 is the largest value that
        // passes.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) refuse(kNotSupported, "an unsigned value beyond 2^63");
        integer(static_cast<std::int64_t>(u));
        break;
      }
      case 6: case 7:
        v.kind = BoundValue::real;
        v.realValue = numberFromLegacy(readAs<double>(p));
        break;
      case 9: textValue(dateText(readAs<std::int32_t>(p))); break;
      case 10: textValue(timeText(readAs<std::int32_t>(p))); break;
      case 15: {
        // The value is two 32-bit numbers, the day at byte 0 and the seconds at byte 4; negative
        // seconds count as 0.
        std::int32_t seconds = readAs<std::int32_t>(text + 4);
        textValue(dateTimeText(readAs<std::int32_t>(p), seconds < 0 ? 0 : seconds));
        break;
      }
      case 11: case 255:
        v.kind = BoundValue::text;
        v.textValue = utf8(text, "a selection value");
        break;
      default:
        refuse(kNotSupported, "selections on values of type " + std::to_string(type) +
                                  " are not supported");
    }
    return v;
  }

  // Takes the marker before the push, which keeps the marker number and the value's place in step.
  std::string bind(BoundValue v) {
    std::string m = marker();
    binds_.push_back(std::move(v));
    return m;
  }

  std::string range(std::int32_t index) {
    // Covers the index a tree leaf supplies as well as gaps in the range list itself.
    if (in_.ranges == nullptr || index < 0 || index >= in_.rangeCount || in_.ranges[index] == nullptr) {
      refuse(kInvalid, "the selection refers to range " + std::to_string(index) + ", which is missing");
    }
    const PreQERangeInfo& r = *in_.ranges[index];
    const PreQERangeCondition& c = r.condition;
    FieldSql field = namedField(r.alias, c.fieldName);
    // Date-times are kept with a space or a "T"; compared in one form.
    std::string expr = field.fieldType == 15 ? d_.normalisedDateTime(field.sql) : field.sql;
    std::vector<std::string> alternatives;
    for (int i = 0; c.values != nullptr && i < c.valueCount; ++i) {
      const PreQERangeValue& pair = c.values[i];
      // The addresses are compared, not the values: one pointer used for both bounds, both
      // included, means a single value. Two pointers to equal values take the path below and give
      // >= and <= with two markers.
      if (pair.lower != nullptr && pair.lower == pair.upper && pair.lowerIncluded && pair.upperIncluded) {
        std::optional<std::string> pattern;
        BoundValue v = boundValue(pair.lower, c.valueType, &pattern);
        if (pattern) {
          BoundValue p;
          p.kind = BoundValue::text;
          p.textValue = *pattern;
          alternatives.push_back(d_.likeCondition(expr, bind(std::move(p))));
        } else {
          alternatives.push_back(expr + " = " + bind(std::move(v)));
        }
        continue;
      }
      std::string a;
      // Lower bound first, then upper, each optional. From 10 included to 20 excluded gives f >=
      // $1 AND f < $2; with a null upper bound only the first half remains.
      for (int side = 0; side < 2; ++side) {
        const void* bound = side == 0 ? pair.lower : pair.upper;
        if (bound == nullptr) continue;
        std::optional<std::string> pattern;
        BoundValue v = boundValue(bound, c.valueType, &pattern);
        // A pattern has no place in an ordering, so it is accepted only as a single value.
        if (pattern) refuse(kNotSupported, "a pattern as the bound of a range");
        const bool included = (side == 0 ? pair.lowerIncluded : pair.upperIncluded) != 0;
        const char* op = side == 0 ? (included ? " >= " : " > ") : (included ? " <= " : " < ");
        a = both(a, expr + op + bind(std::move(v)));
      }
      alternatives.push_back(a.empty() ? expr + " IS NOT NULL" : a);
    }
    // An entry without value pairs sets no condition, and that holds for include 0 too: nothing is
    // left out.
    if (alternatives.empty()) return std::string();
    if (alternatives.size() == 1 && c.include != 0) return alternatives[0];
    std::string any;
    for (const std::string& a : alternatives) any += (any.empty() ? "" : " OR ") + ("(" + a + ")");
    if (c.include != 0) return alternatives.size() > 1 ? "(" + any + ")" : any;
    // In SQL a comparison with NULL is neither true nor false, and NOT leaves it so; without the
    // IS NULL test rows without a value would vanish. Leaving out 3 and 5 gives (f IS NULL OR NOT
    // ((f = $1) OR (f = $2))).
    return "(" + expr + " IS NULL OR NOT (" + any + "))";
  }

  // ---- GROUP BY, ORDER BY ----

  std::string groupClause() const {
    std::string out;
    for (int i = 0; in_.group != nullptr && in_.group->entries != nullptr && i < in_.group->count; ++i) {
      const PreQEGroupEntry& e = in_.group->entries[i];
      // Goes through the same lookup as the column list, so a grouped expression appears with
      // exactly the text it has there.
      out += (out.empty() ? "" : ", ") + namedField(e.alias, e.fieldName).sql;
    }
    return out;
  }

  std::string orderClause() const {
    std::string out;
    for (int i = 0; in_.sort != nullptr && in_.sort->entries != nullptr && i < in_.sort->count; ++i) {
      const PreQESortEntry& e = in_.sort->entries[i];
      // Checked before the field is looked up; other codes are refused rather than read as
      // ascending.
      if (e.sortCode != 0 && e.sortCode != 1 && e.sortCode != 2) {
        refuse(kNotSupported, "sort code " + std::to_string(e.sortCode) + " is not supported");
      }
      out += (out.empty() ? "" : ", ") + namedField(e.alias, e.fieldName).sql +
             (e.sortCode == 2 ? " DESC" : " ASC");
    }
    return out;
  }

  const QueryInput& in_;
  const Dialect& d_;
  std::vector<BoundValue> binds_;
  // Filled by fromClause(), read once by build().
  std::string extraWhere_;
};

}  // namespace

std::optional<BuiltQuery> buildQuery(const QueryInput& input, const Dialect& dialect,
                                     BuildFailure* failure) {
  // Turns a Refusal into the failure result. Other exceptions, such as a failed allocation, pass
  // through to the caller.
  try {
    return Builder(input, dialect).build();
  } catch (const Refusal& refusal) {
    // `failure` may be null when the caller does not need the reason.
    if (failure != nullptr) *failure = {refusal.code, refusal.message};
    return std::nullopt;
  }
}

std::string composeCommand(const CommandParts& parts, const ClauseOverrideText (&overrides)[3],
                           bool* keepsSelection) {
  std::string out = parts.opening1 + parts.opening2;
  const ClauseOverrideText& first = overrides[0];
  out += parts.firstKeyword;
  // A replaced first clause keeps its keyword and takes text A alone; text B is not used.
  // Otherwise A and B stand directly before and after the clause's own text, so they must bring
  // their own spaces.
  if (first.present && first.replace) {
    if (first.hasA) out += first.textA;
  } else {
    if (first.present && first.hasA) out += first.textA;
    out += parts.firstText;
    if (first.present && first.hasB) out += first.textB;
  }
  bool keeps = true;
  auto clause = [&](const ClauseOverrideText& o, const std::string& keyword, const std::string& text,
                    bool second) {
    if (o.present && o.replace) {
      // Set even when text A is empty or the clause had no text, so the caller drops the bound
      // values in those cases too.
      if (second) keeps = false;
      // A replacement can add a clause the query did not have, while an empty one removes the
      // clause together with its keyword.
      if (o.hasA && !o.textA.empty()) out += keyword + o.textA;
      return;
    }
    // Without own text the clause is left out, and texts A and B of an override that does not
    // replace go with it.
    if (text.empty()) return;
    out += keyword;
    if (o.present && o.hasA) out += o.textA;
    out += text;
    // With text A "(" and text B ") AND y = 2", the condition x = $1 becomes WHERE (x = $1) AND y
    // = 2.
    if (o.present && o.hasB) out += o.textB;
  };
  clause(overrides[1], parts.secondKeyword, parts.secondText, true);
  clause(overrides[2], parts.thirdKeyword, parts.thirdText, false);
  // The sort has no override; it appears whenever it has a text.
  if (!parts.closingText.empty()) out += parts.closingKeyword + parts.closingText;
  if (keepsSelection != nullptr) *keepsSelection = keeps;
  return out;
}

}  // namespace vldb::legacy_sql
