// The result maps and argument readers that every device command shares. Readers
// try their keys in order; a key that is absent or null is skipped.
#include <cmath>
#include <stdexcept>

#include "app/services/device_control/device_command_runner.h"

namespace wendrake {

Json DeviceCommandRunner::_ok(Json fields) {
  Json out = Json::object();
  out["ok"] = true;
  if (fields.is_object())
    for (auto it = fields.begin(); it != fields.end(); ++it) out[it.key()] = std::move(it.value());
  return out;
}

Json DeviceCommandRunner::_err(const QString& code, const QString& message, Json extra) {
  Json out = Json::object();
  out["ok"] = false;
  out["error"] = code.toStdString();
  out["message"] = message.toStdString();
  // An ordered map replaces a key where it stands and appends a new one.
  if (extra.is_object())
    for (auto it = extra.begin(); it != extra.end(); ++it) out[it.key()] = std::move(it.value());
  return out;
}

QString DeviceCommandRunner::_commandName(const Json& args) {
  for (const char* key : {"cmd", "command"}) {
    const Json* value = json::member(args, key);
    if (!value || value->is_null()) continue;
    return value->is_string() ? QString::fromStdString(value->get<std::string>())
                              : QString::fromStdString(value->dump());
  }
  return {};
}

std::optional<QString> DeviceCommandRunner::_stringArg(const Json& args, Keys keys) {
  for (const char* key : keys) {
    const Json* value = json::member(args, key);
    if (!value || value->is_null()) continue;
    return json::textForm(*value);
  }
  return std::nullopt;
}

std::optional<qint64> DeviceCommandRunner::_intArg(const Json& args, Keys keys) {
  for (const char* key : keys) {
    const Json* value = json::member(args, key);
    if (!value || value->is_null()) continue;
    if (value->is_number_integer()) return value->get<qint64>();
    if (value->is_number_float()) {
      const double d = value->get<double>();
      if (!std::isfinite(d)) return std::nullopt;
      return static_cast<qint64>(std::trunc(d));
    }
    if (value->is_string()) {
      bool ok = false;
      const qint64 n = QString::fromStdString(value->get<std::string>()).toLongLong(&ok);
      // A text that is not a number ends the search: the command uses its default.
      if (!ok) return std::nullopt;
      return n;
    }
  }
  return std::nullopt;
}

bool DeviceCommandRunner::_boolArg(const Json& args, Keys keys, bool fallback) {
  for (const char* key : keys) {
    const Json* value = json::member(args, key);
    if (!value || value->is_null()) continue;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0.0;
    if (value->is_string()) {
      const QString text = QString::fromStdString(value->get<std::string>()).toLower();
      if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes")) return true;
      if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no")) return false;
    }
  }
  return fallback;
}

std::optional<Json> DeviceCommandRunner::_listArg(const Json& args, Keys keys) {
  for (const char* key : keys) {
    const Json* value = json::member(args, key);
    if (!value || value->is_null()) continue;
    if (value->is_array()) return *value;
    if (!value->is_string() || value->get_ref<const std::string&>().empty()) continue;
    std::string error;
    const std::optional<Json> decoded = json::parse(value->get_ref<const std::string&>(), &error);
    if (!decoded) throw std::runtime_error(error.empty() ? std::string("invalid JSON") : error);
    if (decoded->is_array()) return *decoded;
  }
  return std::nullopt;
}

}  // namespace wendrake
