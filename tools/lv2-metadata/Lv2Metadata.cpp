// Corrects the Turtle files that the framework's LV2 generator writes into the bundle, run as a
// build step right after it. Hosts take parameter values in their plain range (Genre 0..29), but
// the generator writes scale points at normalised values and a few statements that LV2's own
// vocabulary does not allow. Each correction must find what it corrects, so that a changed
// generator stops the build instead of shipping wrong metadata.
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> readLines (const std::string& path, bool& ok)
{
    std::ifstream in (path);
    ok = static_cast<bool> (in);
    std::vector<std::string> lines;
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

bool writeLines (const std::string& path, const std::vector<std::string>& lines)
{
    std::ofstream out (path, std::ios::trunc);
    for (const auto& line : lines)
        out << line << '\n';
    return static_cast<bool> (out.flush());
}

bool contains (const std::string& text, const char* part) { return text.find (part) != std::string::npos; }

struct Counts
{
    int scalePoints = 0, portProperties = 0, mailboxes = 0, projects = 0;
};

// Scale points take their index within the parameter's list (the generator lists them in value
// order); parameters lose lv2:portProperty, which belongs to ports; the empty mailbox goes; the
// plug-in is declared a doap:Project, the domain of its maintainer and release.
std::vector<std::string> fixDsp (const std::vector<std::string>& lines, Counts& counts)
{
    static const std::regex value (R"(^(\s*rdf:value\s+)[-+0-9.eE]+(\s*;\s*)$)");
    std::vector<std::string> fixed;
    int index = -1;

    for (const auto& line : lines)
    {
        if (contains (line, "lv2:scalePoint ["))
            index = 0;

        if (index >= 0)
        {
            std::smatch match;
            if (std::regex_match (line, match, value))
            {
                fixed.push_back (match[1].str() + std::to_string (index++) + match[2].str());
                ++counts.scalePoints;
                continue;
            }
            if (contains (line, "] ."))
                index = -1;
        }

        // One tab: a parameter's own statement (port statements sit two tabs deep).
        if (line.rfind ("\tlv2:portProperty ", 0) == 0)
        {
            ++counts.portProperties;
            continue;
        }

        if (contains (line, "foaf:mbox <>"))
        {
            ++counts.mailboxes;
            continue;
        }

        if (line == "\ta lv2:InstrumentPlugin ;")
        {
            fixed.push_back ("\ta lv2:InstrumentPlugin , doap:Project ;");
            ++counts.projects;
            continue;
        }

        fixed.push_back (line);
    }

    return fixed;
}

// Audio ports are named for their bus and side ("Kick L") instead of a number ("Audio Out 3"), so
// that a host's routing shows where each voice group comes out. Returns how many it named, or -1
// when a port's bus or side cannot be found.
int nameAudioPorts (std::vector<std::string>& lines)
{
    static const std::regex groupSubject (R"re(^plug:(output_group_[0-9]+)\s*$)re");
    static const std::regex name (R"re(^\s*lv2:name\s+"([^"]*)"\s*;\s*$)re");
    static const std::regex portName (R"re(^(\s*lv2:name\s+")Audio Out [0-9]+("\s*;\s*)$)re");
    static const std::regex portGroup (R"re(pg:group\s+plug:(output_group_[0-9]+))re");

    std::map<std::string, std::string> groupNames;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
    {
        std::smatch subject, label;
        for (size_t j = i + 1; j < lines.size() && j < i + 4; ++j)
            if (std::regex_match (lines[i], subject, groupSubject) && std::regex_match (lines[j], label, name))
            {
                groupNames[subject[1].str()] = label[1].str();
                break;
            }
    }

    int named = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::smatch match;
        if (! std::regex_match (lines[i], match, portName))
            continue;

        std::string group, side;
        for (size_t j = i + 1; j < lines.size() && j < i + 6 && ! contains (lines[j], "]"); ++j)
        {
            std::smatch g;
            if (std::regex_search (lines[j], g, portGroup))
                group = g[1].str();
            if (contains (lines[j], "port-groups#left>"))
                side = "L";
            if (contains (lines[j], "port-groups#right>"))
                side = "R";
        }
        if (groupNames.count (group) == 0 || side.empty())
            return -1;
        lines[i] = match[1].str() + groupNames[group] + " " + side + match[2].str();
        ++named;
    }
    return named;
}

// ui:noUserResize is a feature, not extension data; opts:interface is extension data, not a
// feature. Both are dropped from the list they do not belong to.
std::vector<std::string> fixUi (const std::vector<std::string>& lines, int& removed)
{
    std::vector<std::string> fixed;
    std::string predicate;

    for (const auto& line : lines)
    {
        if (line.rfind ("\tlv2:", 0) == 0)
            predicate = line;

        const auto item = line.find_first_not_of ('\t') == 2 ? line.substr (2) : std::string();
        const bool misplaced = (contains (predicate, "lv2:extensionData") && item.rfind ("ui:noUserResize", 0) == 0)
                            || (contains (predicate, "lv2:optionalFeature") && item.rfind ("opts:interface", 0) == 0);

        if (misplaced)
        {
            // A list's last item ends the statement; its predecessor then takes the full stop.
            if (item.back() == ';' && ! fixed.empty() && ! fixed.back().empty() && fixed.back().back() == ',')
                fixed.back().back() = ';';
            ++removed;
            continue;
        }

        fixed.push_back (line);
    }

    return fixed;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: karvo-lv2-metadata BUNDLE_FOLDER PLUGIN_URI\n";
        return 2;
    }

    const std::string bundle = argv[1];
    const std::string uri = argv[2];
    const auto programProperty = "<" + uri + ":Program>";

    bool okManifest = false, okDsp = false, okUi = false;
    auto manifest = readLines (bundle + "/manifest.ttl", okManifest);
    auto dsp = readLines (bundle + "/dsp.ttl", okDsp);
    auto ui = readLines (bundle + "/ui.ttl", okUi);

    if (! okManifest || ! okDsp || ! okUi)
    {
        std::cerr << "karvo-lv2-metadata: the bundle's manifest.ttl, dsp.ttl or ui.ttl cannot be read in " << bundle << "\n";
        return 1;
    }

    // Already corrected (a build step that ran without a new link).
    for (const auto& line : manifest)
        if (line.rfind (programProperty, 0) == 0)
            return 0;

    Counts counts;
    dsp = fixDsp (dsp, counts);
    const int audioPorts = nameAudioPorts (dsp);
    int uiRemoved = 0;
    ui = fixUi (ui, uiRemoved);

    // The default preset stores its program number under a property that nothing defines.
    manifest.insert (manifest.begin(), "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .");
    manifest.insert (manifest.end(), { "", programProperty, "\ta rdf:Property ;", "\trdfs:label \"Program\" ;",
                                       "\trdfs:comment \"The index of the plug-in's program that a preset selects.\" ;",
                                       "\trdfs:range xsd:int ." });

    if (counts.scalePoints == 0 || counts.portProperties == 0 || counts.projects != 1 || uiRemoved != 2 || audioPorts < 2)
    {
        std::cerr << "karvo-lv2-metadata: the generated Turtle is not what this step corrects (scale points "
                  << counts.scalePoints << ", parameter port properties " << counts.portProperties << ", plug-in types "
                  << counts.projects << ", UI statements " << uiRemoved << ", audio ports named " << audioPorts << ")\n";
        return 1;
    }

    if (! writeLines (bundle + "/dsp.ttl", dsp) || ! writeLines (bundle + "/ui.ttl", ui) || ! writeLines (bundle + "/manifest.ttl", manifest))
    {
        std::cerr << "karvo-lv2-metadata: cannot write the corrected files in " << bundle << "\n";
        return 1;
    }

    return 0;
}
