// The picture names of an HTML text kept apart from the view's URL handling. A URL cuts a name at
// '#' or '?', decodes its '%' escapes and may change blanks, colons and letters outside ASCII; such a
// name is replaced in the text by a key before the text is loaded, and the view maps the key back to
// the name exactly as the HTML wrote it. Names of ASCII letters, digits and "._-/" stay as written.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace dm {

class HtmlImageNames {
  public:
    // The text with the src of every img and every background attribute that a URL would change
    // replaced by a key; the names of the text before are forgotten. One name gets one key.
    QString Rewrite(const QString& html);
    // The name a key of the last rewritten text stands for; none for any other URL.
    std::optional<QString> NameOf(const QUrl& url) const;
    // Whether a URL of the name gives the name back unchanged.
    static bool SurvivesUrl(const QString& name);

  private:
    QString keyFor(const QString& name);

    std::vector<QString> names_;  // the names of the last text, by key number - first_
    int first_ = 0;               // key numbers are never reused, so no document keeps a stale picture
};

}  // namespace dm
