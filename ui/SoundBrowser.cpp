/*
 * Lists one voice's library sounds, plays a row as the pointer or the selection reaches it, and
 * hands the chosen file to the owner. The constructor copies the sounds once, and row numbers
 * index that vector from then on. Hovering, selecting and clicking all end in hear, where heardRow
 * stops repeats; Enter, a double-click and USE end in choose, which reports the file and then
 * closes. Previews go straight to the processor, while the result leaves through the two
 * callbacks.
 */
#include "SoundBrowser.h"

#include "LaneGridParts.h"
#include "Palette.h"
#include "PluginProcessor.h"

namespace
{
constexpr int rowHeight = 22;
constexpr int kitColumn = 118;
constexpr int titleHeight = 30;
constexpr int buttonsHeight = 34;
} // namespace

std::vector<SoundBrowser::Sound> SoundBrowser::soundsFor (const KitEngine::DecodedLibrary& library, DrumElement voice)
{
    std::vector<Sound> sounds;
    if (! lane_grid::isVoice (voice))
        return sounds;

    // Stops at the shorter of the two lists, so each file has a kit name. Rows of one kit end up
    // next to each other, which the kit headings and the opening position rely on.
    for (size_t k = 0; k < library.files.size() && (int) k < library.names.size(); ++k)
    {
        const auto& own = library.files[k][(size_t) toIndex (voice)];
        // The fallback is taken kit by kit: if one kit has 4 files of the voice's own and the next
        // has none but 2 in the fallback slot, the result is 6 rows. A kit with both empty adds
        // none.
        const auto& files = own.empty() ? library.files[k][(size_t) KitEngine::sampleSlotFor (voice)] : own;
        for (const auto& file : files)
            sounds.push_back ({ library.names[(int) k], file });
    }
    return sounds;
}

SoundBrowser::SoundBrowser (KarvoGrovenProcessor& p, DrumElement v,
                            std::function<void (const juce::File&)> chosen, std::function<void()> closed)
    : processor (p), voice (v), onChosen (std::move (chosen)), onClosed (std::move (closed))
{
    // Without a library the rows stay empty. Names and files are copied, so the library is not
    // needed after this.
    if (const auto library = processor.getKitEngine().getLibrary())
        sounds = soundsFor (*library, voice);

    setName ("Library sounds for " + lane_grid::displayName (voice));
    setWantsKeyboardFocus (false);

    list.setModel (this);
    list.setRowHeight (rowHeight);
    list.setTitle ("Library sounds for " + lane_grid::displayName (voice));
    list.setColour (juce::ListBox::backgroundColourId, Palette::ink);
    list.setColour (juce::ListBox::outlineColourId, Palette::bronze);
    list.setOutlineThickness (1);
    // The list takes the focus instead of the browser, so arrows and Enter reach it; Escape, which
    // it does not use, passes up to keyPressed.
    list.setWantsKeyboardFocus (true);
    // Hover is heard too: the list's rows report the pointer here.
    list.addMouseListener (this, true);
    addAndMakeVisible (list);

    useButton.setTooltip ("Use the selected sound for " + lane_grid::displayName (voice) + " (Enter)");
    closeButton.setTooltip ("Close without changing the sound (Esc)");
    useButton.onClick = [this] { choose (list.getSelectedRow()); };
    closeButton.onClick = [this] { close(); };
    addAndMakeVisible (useButton);
    addAndMakeVisible (closeButton);

    // Opens on the kit that plays now, once the list has its size (see resized).
    const auto& names = processor.getKitEngine().kitNames();
    const auto current = names[processor.getKitEngine().getSelectedKit()];
    // Stops at the kit's first row. If the first kit has 4 sounds and the second one plays, this
    // gives row 4; with no match it stays -1 and the list opens at the top.
    for (size_t row = 0; row < sounds.size() && playingKitRow < 0; ++row)
        if (sounds[row].kit == current)
            playingKitRow = (int) row;

    // Comes last because it runs resized, which places the children and reads playingKitRow. The
    // list gets 396 by 296 pixels, about 13 rows.
    setSize (420, 360);
}

SoundBrowser::~SoundBrowser()
{
    // The list holds plain pointers to this object as listener and as model, so both are taken
    // back while it is still whole.
    list.removeMouseListener (this);
    list.setModel (nullptr);
}

void SoundBrowser::hear (int row)
{
    // Mouse moves arrive many times within one row, so the row last heard is skipped. Going to
    // another row and back plays it again. The -1 for no row ends here too.
    if (row < 0 || row >= (int) sounds.size() || row == heardRow)
        return;

    heardRow = row;
    heardAt = juce::Time::getMillisecondCounter();
    processor.previewSampleFile (voice, sounds[(size_t) row].file);
    list.repaintRow (row);
}

void SoundBrowser::choose (int row)
{
    if (row < 0 || row >= (int) sounds.size())
        return;

    // A copy, so the callback's argument does not depend on the rows. onChosen must leave the
    // browser alive, since close still runs on it.
    const auto file = sounds[(size_t) row].file;
    if (onChosen != nullptr)
        onChosen (file);
    close();
}

void SoundBrowser::close()
{
    // The owner may delete the browser in the callback: nothing of it is touched after.
    if (auto closed = std::move (onClosed))
        closed();
}

void SoundBrowser::paint (juce::Graphics& g)
{
    g.fillAll (Palette::panel);
    g.setColour (Palette::bronze);
    g.drawRect (getLocalBounds(), 1);

    auto title = getLocalBounds().reduced (12, 0).removeFromTop (titleHeight);
    g.setColour (Palette::amber);
    g.setFont (lane_grid::boldFont (14.0f));
    g.drawText (lane_grid::displayName (voice).toUpperCase() + ": LIBRARY SOUNDS", title, juce::Justification::centredLeft, true);
    g.setColour (Palette::sand);
    g.setFont (lane_grid::plainFont (12.0f));
    g.drawText (juce::String ((int) sounds.size()) + (sounds.size() == 1 ? " sound" : " sounds"), title, juce::Justification::centredRight, true);

    if (sounds.empty())
    {
        g.setColour (Palette::textLight);
        g.setFont (lane_grid::plainFont (13.0f));
        g.drawFittedText ("The drum library has no sounds for this voice.", list.getBounds().reduced (12), juce::Justification::centred, 2);
    }
}

void SoundBrowser::resized()
{
    auto area = getLocalBounds().reduced (12, 0);
    area.removeFromTop (titleHeight);
    // Trimming 6 above and below leaves buttons 22 high.
    auto buttons = area.removeFromBottom (buttonsHeight).withTrimmedTop (6).withTrimmedBottom (6);
    closeButton.setBounds (buttons.removeFromRight (76));
    buttons.removeFromRight (8);
    useButton.setBounds (buttons.removeFromRight (76));
    list.setBounds (area);

    // The playing kit's first sound at the top, the first time the list has room to show it.
    if (playingKitRow >= 0 && list.getHeight() > 0)
    {
        // Row 4 at 22 pixels scrolls to 88; the viewport limits a position too near the end.
        // Clearing the row afterwards keeps later resizes from undoing the user's scrolling.
        list.getViewport()->setViewPosition (0, playingKitRow * list.getRowHeight());
        playingKitRow = -1;
    }
}

bool SoundBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }
    return false;
}

void SoundBrowser::mouseMove (const juce::MouseEvent& event)
{
    // Only moves reported from the list count. Their positions are relative to the component under
    // the pointer, so they are converted to the list's before the row is looked up.
    if (event.eventComponent == this)
        return;

    const auto inList = event.getEventRelativeTo (&list).getPosition();
    hear (list.getRowContainingPosition (inList.x, inList.y));
}

int SoundBrowser::getNumRows()
{
    return (int) sounds.size();
}

void SoundBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) sounds.size())
        return;

    if (selected)
        g.fillAll (Palette::alpha (Palette::amberDeep, 90));
    else if (row == heardRow)
        g.fillAll (Palette::alpha (Palette::amberDeep, 40));

    const auto& sound = sounds[(size_t) row];
    // A kit's name heads its first row only, so the kits read as groups.
    const bool firstOfKit = row == 0 || sounds[(size_t) row - 1].kit != sound.kit;
    if (firstOfKit)
    {
        g.setColour (Palette::amber);
        g.setFont (lane_grid::boldFont (13.0f));
        g.drawText (sound.kit, 8, 0, kitColumn - 12, height, juce::Justification::centredLeft, true);
    }

    g.setColour (Palette::textLight);
    g.setFont (lane_grid::plainFont (13.0f));
    g.drawText (sound.file.getFileNameWithoutExtension(), kitColumn, 0, width - kitColumn - 8, height, juce::Justification::centredLeft, true);
}

void SoundBrowser::selectedRowsChanged (int lastRowSelected)
{
    hear (lastRowSelected);
}

void SoundBrowser::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    // A click plays the sound again, unless the same click's selection has just played it.
    if (row == heardRow && juce::Time::getMillisecondCounter() - heardAt < 150)
        return;
    // Forgetting the row gets past the repeat check in hear.
    heardRow = -1;
    hear (row);
}

void SoundBrowser::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    choose (row);
}

void SoundBrowser::returnKeyPressed (int lastRowSelected)
{
    // With nothing selected the row is -1, and choose then leaves the browser open.
    choose (lastRowSelected);
}

juce::String SoundBrowser::getNameForRow (int row)
{
    if (row < 0 || row >= (int) sounds.size())
        return {};
    // The kit is named on each row, as a screen reader's user cannot see the headings.
    return sounds[(size_t) row].kit + ", " + sounds[(size_t) row].file.getFileNameWithoutExtension();
}
