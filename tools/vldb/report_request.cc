// Reading and writing report requests: flags, request files.

#include "report_request.h"

#include <nlohmann/json.hpp>

#include <set>

namespace vldbtool {

// Turns command-line option texts and JSON request files into the parts of a report request,
// writes a request back as JSON, and checks that its parts agree with one another. The option
// functions each parse one flag's text into one part. requestFromJson walks a whole document,
// reuses the same field, join and constant parsers, and ends with checkRequest; the option
// functions do not call that check, so a request assembled from them needs it separately. Field
// references and constants go through parseSelection, which keeps their syntax the same as in
// selections. Bad input leaves as a RequestError that carries the place and the reason.
const AggregateWord kAggregates[6] = {{"sum", 1},   {"avg", 2},   {"min", 3},
                                      {"max", 4},   {"count", 5}, {"count_distinct", 6}};
// joinFromText compares against these words after lowercasing its input, so a new word must be
// lower case. Its error message lists the kinds by hand and has to be changed along with this
// table.
const JoinWord kJoinKinds[4] = {{"inner", 1}, {"left", 2}, {"right", 4}, {"full", 8}};

namespace {

using json = nlohmann::ordered_json;

// The early return for blank text matters: with no first character to keep, the length computed
// below would be meaningless. For "  ab " first is 2 and last is 3, so 3 + 1 - 2 = 2 characters
// are kept.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
}

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The match is exact, so callers lowercase the word first.
bool knownAggregate(const std::string& word) {
  for (const auto& a : kAggregates)
    if (word == a.word) return true;
  return false;
}

std::string aggregateWords() {
  std::string words;
  for (const auto& a : kAggregates) words += (words.empty() ? "" : ", ") + std::string(a.word);
  return words;
}

// alias.field, read with the selection language's names.
FieldReference referenceFromText(const std::string& text, const std::string& where) {
  try {
    // "x.y = 0" reads the reference with the language's own rules.
    SelectionExpression e = parseSelection(text + " = 0");
    // Text that holds more than a reference can still parse, but into another kind of expression.
    // That case and a parse failure both fall through to the one error below, which is why the
    // catch is empty.
    if (e.kind == SelectionExpression::Kind::comparison) return e.field;
  } catch (const SelectionError&) {
  }
  throw RequestError(where, "\"" + text + "\" is not a field (alias.field)");
}

// The member `name` of an object, or null when it has none.
const json& member(const json& object, const char* name) {
  // Static because the function returns a reference, which must outlive the call. It holds JSON
  // null, so a missing member and one written as null look alike to callers, and is_null() tests
  // for both.
  static const json absent;
  auto it = object.find(name);
  return it == object.end() ? absent : *it;
}

// A required member needs no test of its own: when it is missing, member() gives null and this
// throws "expected a text, not null" with the member's path.
std::string textAt(const json& value, const std::string& path) {
  if (!value.is_string()) throw RequestError(path, "expected a text, not " + std::string(value.type_name()));
  return value.get<std::string>();
}

bool flagAt(const json& value, const std::string& path) {
  if (!value.is_boolean()) throw RequestError(path, "expected true or false, not " + std::string(value.type_name()));
  return value.get<bool>();
}

// Hands back the reference it was given, so that a caller can check the type and use the array in
// one expression, as the loop conditions in requestFromJson do.
const json& arrayAt(const json& value, const std::string& path) {
  if (!value.is_array()) throw RequestError(path, "expected an array, not " + std::string(value.type_name()));
  return value;
}

// Rejects a misspelt member instead of ignoring it, and names the accepted ones in the error. It
// also proves that the value is an object, so it runs before member() is used on the same value.
void onlyMembers(const json& object, const std::string& path, std::initializer_list<const char*> names) {
  if (!object.is_object()) throw RequestError(path, "expected an object, not " + std::string(object.type_name()));
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool known = false;
    std::string list;
    for (const char* name : names) {
      known = known || it.key() == name;
      list += (list.empty() ? "" : ", ") + std::string(name);
    }
    if (!known) throw RequestError(path + "." + it.key(), "unknown member (known: " + list + ")");
  }
}

// Indexes in paths count from zero, as in JSON path notation: at("$.fields", 2) gives
// "$.fields[2]".
std::string at(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Line and column of a byte offset, for a file that is not JSON.
std::string placeOf(const std::string& text, std::size_t offset) {
  int line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    // UTF-8 continuation bytes have the bit pattern 10xxxxxx and do not advance the column, so a
    // character of several bytes counts as one column.
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

// This text is also the column's name: checkRequest compares sort and group entries with it, and
// requestToJson writes it for fieldFromText to read again. Alias "o", field "total" and aggregate
// "sum" give "sum(o.total)"; without the aggregate it is "o.total".
std::string RequestField::text() const {
  const std::string reference = alias + "." + field;
  return aggregate.empty() ? reference : aggregate + "(" + reference + ")";
}

// Builds the form that joinFromText splits again, for example "a.id <= b.id". The kind is not part
// of it and is stored beside it in the JSON.
std::string RequestJoin::linkText() const {
  return first.alias + "." + first.field + " " + op + " " + second.alias + "." + second.field;
}

Value constantFromText(const std::string& text, const std::string& where) {
  try {
    // Puts the text on the right of a made-up comparison, so constants follow the selection
    // language's own rules. The field x.x is only a placeholder and is dropped; just the value is
    // returned.
    SelectionExpression e = parseSelection("x.x = " + text);
    // Text that continues past the constant may parse as a larger expression. Requiring a single
    // equality turns that away, and it ends in the "not one constant" error.
    if (e.kind == SelectionExpression::Kind::comparison && e.op == Operator::equal) return e.values.front();
  } catch (const SelectionError& failure) {
    throw RequestError(where, "\"" + text + "\" is not a constant: " + failure.reason());
  }
  throw RequestError(where, "\"" + text + "\" is not one constant");
}

RequestTable tableFromOption(const std::string& text) {
  RequestTable table;
  const auto equals = text.find('=');
  // Only the first equals sign separates. "o=ORDERS" gives alias "o" and name "ORDERS"; plain
  // "ORDERS" serves as both. "=ORDERS" leaves the alias empty and is refused below.
  table.name = trimmed(equals == std::string::npos ? text : text.substr(equals + 1));
  table.alias = equals == std::string::npos ? table.name : trimmed(text.substr(0, equals));
  if (table.name.empty() || table.alias.empty())
    throw RequestError("--table", "\"" + text + "\" is not NAME or ALIAS=NAME");
  return table;
}

RequestField fieldFromText(const std::string& text, const std::string& where) {
  RequestField field;
  std::string reference = trimmed(text);
  const auto open = reference.find('(');
  // A leading quote means that the parenthesis may belong to a quoted name, so such text is taken
  // as a plain reference and not as an aggregate call.
  if (open != std::string::npos && !reference.empty() && reference.back() == ')' && reference[0] != '"') {
    field.aggregate = lower(trimmed(reference.substr(0, open)));
    if (!knownAggregate(field.aggregate))
      throw RequestError(where, "\"" + field.aggregate + "\" is not an aggregate (" + aggregateWords() + ")");
    // Drops the opening parenthesis and the final one. In "sum(a.x)" the size is 8 and open is 3,
    // so 8 - 3 - 2 = 3 characters from index 4 give "a.x".
    reference = trimmed(reference.substr(open + 1, reference.size() - open - 2));
  }
  FieldReference ref = referenceFromText(reference, where);
  field.alias = ref.alias;
  field.field = ref.field;
  return field;
}

RequestExpression expressionFromOption(const std::string& text) {
  // The first equals sign ends the head, so the expression's text may contain further ones, but
  // the name, type and aggregate may not.
  const auto equals = text.find('=');
  if (equals == std::string::npos) throw RequestError("--expression", "\"" + text + "\" is not NAME[:TYPE[:AGGREGATE]]=TEXT");
  RequestExpression expression;
  std::string head = text.substr(0, equals);
  expression.text = trimmed(text.substr(equals + 1));
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto colon = head.find(':', start);
    // After the last colon, colon is npos and the length becomes a huge number, which substr cuts
    // to the rest of the string. At least one part is always pushed, so parts[0] below exists.
    parts.push_back(trimmed(head.substr(start, colon - start)));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  expression.name = parts[0];
  // An empty type is skipped, which lets an aggregate be given without one: "n::sum=..." splits
  // into "n", "" and "sum". An empty aggregate is not skipped; "n:: =..." fails the word check
  // below.
  if (parts.size() > 1 && !parts[1].empty()) {
    expression.valueType = valueTypeOfWord(lower(parts[1]));
    if (expression.valueType == notSetValue)
      throw RequestError("--expression", "\"" + parts[1] + "\" is not a value type");
  }
  if (parts.size() > 2) {
    expression.aggregate = lower(parts[2]);
    if (!knownAggregate(expression.aggregate))
      throw RequestError("--expression", "\"" + parts[2] + "\" is not an aggregate (" + aggregateWords() + ")");
  }
  if (parts.size() > 3 || expression.name.empty() || expression.text.empty())
    throw RequestError("--expression", "\"" + text + "\" is not NAME[:TYPE[:AGGREGATE]]=TEXT");
  return expression;
}

RequestJoin joinFromText(const std::string& kind, const std::string& link, const std::string& where) {
  RequestJoin join;
  join.kind = lower(trimmed(kind));
  bool known = false;
  for (const auto& k : kJoinKinds) known = known || join.kind == k.word;
  if (!known) throw RequestError(where, "\"" + kind + "\" is not a join kind (inner, left, right, full)");
  // Two-character operators come first because each contains a shorter one. If "=" were tried
  // before "<=", the link "a.x <= b.y" would be split into "a.x <" and "b.y", and the left side
  // would not be a field.
  static const char* const kOperators[] = {"<>", "<=", ">=", "=", "<", ">"};
  for (const char* op : kOperators) {
    const auto found = link.find(op);
    if (found == std::string::npos) continue;
    join.op = op;
    // Everything around the operator has to be a reference on its own; a second operator left over
    // in the right side makes referenceFromText throw.
    join.first = referenceFromText(trimmed(link.substr(0, found)), where);
    join.second = referenceFromText(trimmed(link.substr(found + std::string(op).size())), where);
    return join;
  }
  throw RequestError(where, "\"" + link + "\" is not a link (a.x = b.y; also <>, <, <=, >, >=)");
}

RequestJoin joinFromOption(const std::string& text) {
  const auto colon = text.find(':');
  const auto equals = text.find_first_of("=<>");
  // A colon counts as the end of the kind only when it stands before the first operator character.
  // In "left:a.x=b.y" the colon is at 4 and the operator at 8. If there is no operator, equals is
  // npos, so the kind is still split off and joinFromText reports the bad link.
  if (colon != std::string::npos && colon < equals)
    return joinFromText(text.substr(0, colon), text.substr(colon + 1), "--join");
  return joinFromText("inner", text, "--join");
}

RequestSort sortFromOption(const std::string& text) {
  RequestSort sort;
  sort.field = trimmed(text);
  // Searches from the end, so the order is what follows the last colon. Once there is a colon, the
  // text after it must be an order word: "a.x:DESC" gives field "a.x", descending.
  const auto colon = sort.field.rfind(':');
  if (colon != std::string::npos) {
    const std::string order = lower(trimmed(sort.field.substr(colon + 1)));
    if (order != "asc" && order != "desc" && order != "ascending" && order != "descending")
      throw RequestError("--sort", "\"" + order + "\" is not asc or desc");
    // The test above lets through four words only, and the two descending ones are those that
    // begin with "d".
    sort.descending = order[0] == 'd';
    sort.field = trimmed(sort.field.substr(0, colon));
  }
  if (sort.field.empty()) throw RequestError("--sort", "a sort needs a field");
  return sort;
}

RequestParameter parameterFromOption(const std::string& text) {
  const auto equals = text.find('=');
  if (equals == std::string::npos || equals == 0)
    throw RequestError("--parameter", "\"" + text + "\" is not NAME=CONSTANT");
  return {trimmed(text.substr(0, equals)), constantFromText(text.substr(equals + 1), "--parameter " + text.substr(0, equals))};
}

RequestClause clauseFromOption(const std::string& text, bool replace, bool second) {
  const char* option = replace ? "--replace-clause" : (second ? "--clause-after" : "--clause-before");
  // The size test comes first because the tests after it read text[0] and text[1].
  if (text.size() < 2 || text[0] < '1' || text[0] > '3' || text[1] != '=')
    throw RequestError(option, "\"" + text + "\" is not N=TEXT with N 1, 2 or 3");
  RequestClause clause;
  // Converts the digit to its number, so '2' becomes 2. The text after the equals sign is kept
  // untrimmed, and "2=" stores an empty text, which differs from a clause text that was never set.
  clause.clause = text[0] - '0';
  clause.replace = replace;
  (second ? clause.b : clause.a) = text.substr(2);
  return clause;
}

ReportRequest requestFromJson(const std::string& text, const std::string& source) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error& failure) {
    std::string reason = failure.what();
    // The library's message starts with its exception id and its own position. Cutting after the
    // first ": " that follows "parse error" leaves the reason alone, since placeOf supplies the
    // position. If the marker is not found, the whole message is kept.
    const auto cut = reason.find(": ", reason.find("parse error"));
    reason = cut == std::string::npos ? reason : reason.substr(cut + 2);
    // The library counts the bytes it has read, so the offending byte is one before that count.
    // The test for 0 keeps the unsigned subtraction from wrapping around.
    throw RequestError(source + ", " + placeOf(text, failure.byte ? failure.byte - 1 : 0), "not JSON: " + reason);
  }
  const std::string root = source + ": $";
  // A new member of the format must be added to this list as well, or files that use it are
  // refused.
  onlyMembers(document, root, {"tables", "fields", "expressions", "joins", "selection", "sort", "group",
                               "parameters", "lookup", "clauses", "bind", "client_buffers", "blobs"});
  ReportRequest request;
  const json& tables = member(document, "tables");
  // Tells a missing "tables" from an empty one. An empty array passes here and is refused by
  // checkRequest at the end.
  if (tables.is_null()) throw RequestError(root, "a request needs \"tables\"");
  for (std::size_t i = 0; i < arrayAt(tables, root + ".tables").size(); ++i) {
    const std::string path = at(root + ".tables", i);
    const json& entry = tables[i];
    RequestTable table;
    // A bare string is the short form for a table whose alias equals its name, like --table NAME.
    if (entry.is_string()) {
      table.name = table.alias = entry.get<std::string>();
    } else {
      onlyMembers(entry, path, {"name", "alias", "procedure"});
      table.name = textAt(member(entry, "name"), path + ".name");
      const json& alias = member(entry, "alias");
      table.alias = alias.is_null() ? table.name : textAt(alias, path + ".alias");
      const json& procedure = member(entry, "procedure");
      table.procedure = !procedure.is_null() && flagAt(procedure, path + ".procedure");
    }
    if (table.name.empty() || table.alias.empty()) throw RequestError(path, "a table needs a name and an alias");
    request.tables.push_back(table);
  }
  if (const json& fields = member(document, "fields"); !fields.is_null())
    for (std::size_t i = 0; i < arrayAt(fields, root + ".fields").size(); ++i) {
      const std::string path = at(root + ".fields", i);
      request.fields.push_back(fieldFromText(textAt(fields[i], path), path));
    }
  if (const json& expressions = member(document, "expressions"); !expressions.is_null())
    for (std::size_t i = 0; i < arrayAt(expressions, root + ".expressions").size(); ++i) {
      const std::string path = at(root + ".expressions", i);
      const json& entry = expressions[i];
      onlyMembers(entry, path, {"name", "text", "type", "aggregate"});
      RequestExpression expression;
      expression.name = textAt(member(entry, "name"), path + ".name");
      expression.text = textAt(member(entry, "text"), path + ".text");
      // Type and aggregate are optional. When one is absent, the field keeps the value it has in a
      // fresh RequestExpression.
      if (const json& type = member(entry, "type"); !type.is_null()) {
        expression.valueType = valueTypeOfWord(lower(textAt(type, path + ".type")));
        if (expression.valueType == notSetValue) throw RequestError(path + ".type", "not a value type");
      }
      if (const json& aggregate = member(entry, "aggregate"); !aggregate.is_null()) {
        expression.aggregate = lower(textAt(aggregate, path + ".aggregate"));
        if (!knownAggregate(expression.aggregate))
          throw RequestError(path + ".aggregate", "not an aggregate (" + aggregateWords() + ")");
      }
      request.expressions.push_back(expression);
    }
  if (const json& joins = member(document, "joins"); !joins.is_null())
    for (std::size_t i = 0; i < arrayAt(joins, root + ".joins").size(); ++i) {
      const std::string path = at(root + ".joins", i);
      const json& entry = joins[i];
      onlyMembers(entry, path, {"kind", "link"});
      // A join without a kind is an inner join, the same default that joinFromOption uses.
      const json& kind = member(entry, "kind");
      request.joins.push_back(joinFromText(kind.is_null() ? "inner" : textAt(kind, path + ".kind"),
                                           textAt(member(entry, "link"), path + ".link"), path));
    }
  if (const json& selection = member(document, "selection"); !selection.is_null())
    request.selection = textAt(selection, root + ".selection");
  if (const json& sort = member(document, "sort"); !sort.is_null())
    for (std::size_t i = 0; i < arrayAt(sort, root + ".sort").size(); ++i) {
      const std::string path = at(root + ".sort", i);
      const json& entry = sort[i];
      onlyMembers(entry, path, {"field", "order"});
      RequestSort s;
      s.field = textAt(member(entry, "field"), path + ".field");
      if (const json& order = member(entry, "order"); !order.is_null()) {
        // Files take only the two full words, while --sort also accepts "asc" and "desc".
        // requestToJson writes the full words.
        const std::string word = lower(textAt(order, path + ".order"));
        if (word != "ascending" && word != "descending")
          throw RequestError(path + ".order", "expected \"ascending\" or \"descending\"");
        s.descending = word == "descending";
      }
      request.sort.push_back(s);
    }
  // Group entries are taken as plain text. checkRequest later requires each one to equal a field's
  // text or an expression's name.
  if (const json& group = member(document, "group"); !group.is_null())
    for (std::size_t i = 0; i < arrayAt(group, root + ".group").size(); ++i)
      request.group.push_back(textAt(group[i], at(root + ".group", i)));
  if (const json& parameters = member(document, "parameters"); !parameters.is_null())
    for (std::size_t i = 0; i < arrayAt(parameters, root + ".parameters").size(); ++i) {
      const std::string path = at(root + ".parameters", i);
      onlyMembers(parameters[i], path, {"name", "value"});
      // Values are JSON strings that hold a constant in the selection language, not JSON numbers
      // or booleans; a bare 5 is refused by textAt.
      request.parameters.push_back({textAt(member(parameters[i], "name"), path + ".name"),
                                    constantFromText(textAt(member(parameters[i], "value"), path + ".value"),
                                                     path + ".value")});
    }
  if (const json& lookup = member(document, "lookup"); !lookup.is_null()) {
    const std::string path = root + ".lookup";
    onlyMembers(lookup, path, {"field", "keys"});
    request.lookupField = textAt(member(lookup, "field"), path + ".field");
    const json& keys = arrayAt(member(lookup, "keys"), path + ".keys");
    for (std::size_t i = 0; i < keys.size(); ++i)
      request.keys.push_back(constantFromText(textAt(keys[i], at(path + ".keys", i)), at(path + ".keys", i)));
  }
  if (const json& clauses = member(document, "clauses"); !clauses.is_null())
    for (std::size_t i = 0; i < arrayAt(clauses, root + ".clauses").size(); ++i) {
      const std::string path = at(root + ".clauses", i);
      const json& entry = clauses[i];
      onlyMembers(entry, path, {"clause", "replace", "a", "b"});
      RequestClause clause;
      const json& number = member(entry, "clause");
      // The type test comes first because get<int>() on a value that is not a number would throw
      // the library's own exception instead of a RequestError with a path.
      if (!number.is_number_integer() || number.get<int>() < 1 || number.get<int>() > 3)
        throw RequestError(path + ".clause", "expected 1, 2 or 3");
      clause.clause = number.get<int>();
      if (const json& replace = member(entry, "replace"); !replace.is_null())
        clause.replace = flagAt(replace, path + ".replace");
      if (const json& a = member(entry, "a"); !a.is_null()) clause.a = textAt(a, path + ".a");
      if (const json& b = member(entry, "b"); !b.is_null()) clause.b = textAt(b, path + ".b");
      request.clauses.push_back(clause);
    }
  if (const json& bind = member(document, "bind"); !bind.is_null()) {
    const std::string word = textAt(bind, root + ".bind");
    if (word != "name" && word != "position") throw RequestError(root + ".bind", "expected \"name\" or \"position\"");
    request.byPosition = word == "position";
  }
  if (const json& buffers = member(document, "client_buffers"); !buffers.is_null())
    request.clientBuffers = flagAt(buffers, root + ".client_buffers");
  if (const json& blobs = member(document, "blobs"); !blobs.is_null()) {
    const std::string word = textAt(blobs, root + ".blobs");
    if (word != "base64" && word != "size") throw RequestError(root + ".blobs", "expected \"base64\" or \"size\"");
    request.blobSizes = word == "size";
  }
  // Runs last because the check compares parts with one another, such as sort entries with fields,
  // and needs them all to be filled in.
  checkRequest(request, source);
  return request;
}

// Writes each part in the form that requestFromJson reads, so a new request member needs a change
// in both functions and in the list of known members. Most optional parts are left out when empty;
// bind, client_buffers and blobs are written in every case, so the file states them without
// relying on defaults.
std::string requestToJson(const ReportRequest& request) {
  json document = json::object();
  json tables = json::array();
  for (const auto& t : request.tables) {
    json entry = {{"name", t.name}, {"alias", t.alias}};
    if (t.procedure) entry["procedure"] = true;
    tables.push_back(entry);
  }
  document["tables"] = tables;
  json fields = json::array();
  for (const auto& f : request.fields) fields.push_back(f.text());
  document["fields"] = fields;
  if (!request.expressions.empty()) {
    json expressions = json::array();
    for (const auto& e : request.expressions) {
      json entry = {{"name", e.name}, {"text", e.text}};
      if (e.valueType != notSetValue) entry["type"] = wordOfValueType(e.valueType);
      if (!e.aggregate.empty()) entry["aggregate"] = e.aggregate;
      expressions.push_back(entry);
    }
    document["expressions"] = expressions;
  }
  if (!request.joins.empty()) {
    json joins = json::array();
    for (const auto& j : request.joins) joins.push_back({{"kind", j.kind}, {"link", j.linkText()}});
    document["joins"] = joins;
  }
  if (!request.selection.empty()) document["selection"] = request.selection;
  if (!request.sort.empty()) {
    json sort = json::array();
    for (const auto& s : request.sort)
      sort.push_back({{"field", s.field}, {"order", s.descending ? "descending" : "ascending"}});
    document["sort"] = sort;
  }
  if (!request.group.empty()) document["group"] = request.group;
  if (!request.parameters.empty()) {
    json parameters = json::array();
    // constantText gives the value as a string, because the reader passes it through
    // constantFromText.
    for (const auto& p : request.parameters) parameters.push_back({{"name", p.name}, {"value", constantText(p.value)}});
    document["parameters"] = parameters;
  }
  if (!request.lookupField.empty()) {
    json keys = json::array();
    for (const auto& k : request.keys) keys.push_back(constantText(k));
    document["lookup"] = {{"field", request.lookupField}, {"keys", keys}};
  }
  if (!request.clauses.empty()) {
    json clauses = json::array();
    for (const auto& c : request.clauses) {
      json entry = {{"clause", c.clause}, {"replace", c.replace}};
      // An unset text is written as null, which the reader skips, so it stays unset. An empty text
      // is written as "" and stays set. Both branches are made json because the conditional
      // operator needs one common type.
      entry["a"] = c.a ? json(*c.a) : json();
      entry["b"] = c.b ? json(*c.b) : json();
      clauses.push_back(entry);
    }
    document["clauses"] = clauses;
  }
  document["bind"] = request.byPosition ? "position" : "name";
  document["client_buffers"] = request.clientBuffers;
  document["blobs"] = request.blobSizes ? "size" : "base64";
  return document.dump(2) + "\n";
}

void checkRequest(const ReportRequest& request, const std::string& source) {
  if (request.tables.empty()) throw RequestError(source, "a report needs a table (--table NAME)");
  // Filled before anything else is checked, since the known lambda below looks up every reference
  // in it. A failed insert means that the alias is already taken.
  std::set<std::string> aliases;
  for (const auto& t : request.tables)
    if (!aliases.insert(t.alias).second)
      throw RequestError(source, "the alias \"" + t.alias + "\" names two tables: give one of them another (--table ALIAS=NAME)");
  // Checks only that the alias belongs to a table of the request. Whether that table has such a
  // field is not tested here.
  auto known = [&](const FieldReference& ref, const std::string& what) {
    if (!aliases.count(ref.alias))
      throw RequestError(source, what + " " + ref.alias + "." + ref.field + ": no table has the alias \"" + ref.alias + "\"");
  };
  // Collects the texts that sort and group entries may use. The comparison is exact: for a field
  // shown as "sum(a.x)", an entry "SUM(a.x)" does not match.
  std::set<std::string> names;
  for (const auto& f : request.fields) {
    known({f.alias, f.field}, "the field");
    // The driver reads a field's record once: a second column of the same
    // field would have no value to read.
    if (names.count(f.text()))
      throw RequestError(source, "the field " + f.text() + " is shown twice: give it once");
    names.insert(f.text());
    if (f.aggregate.empty()) names.insert(f.alias + "." + f.field);
  }
  // Expressions share one set of names with the fields, so an expression named "a.x" collides with
  // a shown field a.x. Otherwise a sort or group entry could mean either of them.
  for (const auto& e : request.expressions)
    if (!names.insert(e.name).second)
      throw RequestError(source, "the name " + e.name + " is given twice: give each field and expression its own");
  for (const auto& j : request.joins) {
    known(j.first, "the join");
    known(j.second, "the join");
  }
  // Linking N tables takes at least N - 1 joins. With three tables, one join gives 1 + 1 < 3 and
  // is refused, while two give 2 + 1 = 3 and pass. More joins are allowed.
  if (request.tables.size() > 1 && request.joins.size() + 1 < request.tables.size())
    throw RequestError(source, "the report's " + std::to_string(request.tables.size()) +
                                   " tables need at least " + std::to_string(request.tables.size() - 1) +
                                   " joins (--join a.x = b.y)");
  for (const auto& s : request.sort)
    if (!names.count(s.field))
      throw RequestError(source, "the sort field \"" + s.field + "\" is not one of the report's fields or expressions");
  for (const auto& g : request.group)
    if (!names.count(g))
      throw RequestError(source, "the group field \"" + g + "\" is not one of the report's fields or expressions");
  if (!request.selection.empty()) {
    try {
      // Parses the selection only to check it; the request keeps the text. A syntax error is
      // reported with its line and column inside the selection, not inside the request file.
      for (const auto& ref : referencedFields(parseSelection(request.selection))) known(ref, "the selection's field");
    } catch (const SelectionError& failure) {
      throw RequestError(source + ": the selection, " + "line " + std::to_string(failure.line()) + ", column " +
                             std::to_string(failure.column()),
                         failure.reason());
    }
  }
  // A lookup field and its keys are valid only together, so each one without the other is an
  // error.
  if (!request.lookupField.empty()) {
    known(referenceFromText(request.lookupField, source + ": the lookup field"), "the lookup field");
    if (request.keys.empty()) throw RequestError(source, "lookup reading needs at least one key (--key VALUE)");
  } else if (!request.keys.empty()) {
    throw RequestError(source, "keys need the field they are looked up in (--lookup alias.field)");
  }
}

}  // namespace vldbtool
