/*
 * Shows the phone list in a read-only grid of three columns: Phone with a flag, Country, and a
 * clickable URL. CPhoneGridTable keeps rows compact, sharing consecutive equal page addresses and
 * storing each country name once, with slot 0 of both lists meaning empty. Rows added with Append
 * stay invisible until CBCGPGridCtrlEx::CommitRows tells the grid how many were added or removed
 * since the last commit. The grid draws cells and headers with its own renderers in the style's
 * colours, copies selected rows as tab-separated text, deletes them from the table and the global
 * phone map, and opens page addresses on a click.
 */
#include "ui/GridCtrl.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/fontenum.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>

#include <algorithm>

#include "foundation/AppContext.h"
#include "platform/Process.h"
#include "platform/UserNotifier.h"
#include "search/SearchController.h"
#include "ui/Themes.h"
#include "ui/WxUserNotifier.h"

// Each grid's destructor takes it out of this list.
std::vector<CBCGPGridCtrlEx*> g_vecGrids;

namespace {

constexpr const char* kTooLargeContent = "Content of the grid is too large, please make selection and repeat command.";
constexpr const char* kTooLargeSelection = "Selection is too large, please make smaller selection and repeat command.";
constexpr const char* kSelectOnePhone = "Please select one phone at least!";
constexpr const char* kConfirmDelete = "Are you sure to delete selected phones?";

// A first range may span at most this many rows beyond its top row (101 rows in all).
constexpr int kMaxCopySpan = 100;
constexpr int kFlagSize = 16;
constexpr int kRowHeaderWidth = 50;
// Room left and right of the widest row number once it no longer fits the header's own width.
constexpr int kRowHeaderPadding = 6;
constexpr int kRowHeight = 20;
// Widths in pixels of Phone, Country and URL, in column order.
const int kColumnWidths[CPhoneGridTable::kColumnCount] = {200, 200, 500};
const char* const kColumnLabels[CPhoneGridTable::kColumnCount] = {"Phone", "Country", "URL"};

// A cell's background and text in the grid's colours. The stock renderer draws a selection in a
// system grey whenever the grid has not the focus, whatever the style; here it keeps the style's
// own colours for that case, so the selected rows stay readable while a box asks about them.
class CTextCellRenderer : public wxGridCellStringRenderer {
  public:
    // Background, then colours and font, then the value inside a 1-pixel margin with the cell's
    // own alignment.
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override {
        DrawBackground(grid, attr, dc, rect, isSelected);
        SetColours(grid, attr, dc, isSelected);
        int horizontal = wxALIGN_LEFT, vertical = wxALIGN_TOP;
        attr.GetAlignment(&horizontal, &vertical);
        wxRect inside = rect;
        inside.Deflate(1);
        grid.DrawTextRectangle(dc, grid.GetCellValue(row, col), inside, horizontal, vertical);
    }
    wxGridCellRenderer* Clone() const override { return new CTextCellRenderer; }

  protected:
    static void DrawBackground(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect,
                               bool isSelected) {
        const auto* owner = dynamic_cast<const CBCGPGridCtrlEx*>(&grid);
        wxColour colour = attr.GetBackgroundColour();
        // Only a CBCGPGridCtrlEx can give a focus-dependent selection colour; any other grid gets
        // its stock one.
        if (isSelected) colour = owner ? owner->SelectionBackgroundNow() : grid.GetSelectionBackground();
        wxDCBrushChanger brush(dc, wxBrush(colour));
        // A transparent pen leaves the fill without an outline.
        wxDCPenChanger pen(dc, *wxTRANSPARENT_PEN);
        dc.DrawRectangle(rect);
    }
    void SetColours(const wxGrid& grid, const wxGridCellAttr& attr, wxDC& dc, bool isSelected) {
        SetTextColoursAndFont(grid, attr, dc, isSelected);
        const auto* owner = dynamic_cast<const CBCGPGridCtrlEx*>(&grid);
        // Selected text takes the owner's focus-dependent colour over the one
        // SetTextColoursAndFont chose.
        if (isSelected && owner) dc.SetTextForeground(owner->SelectionForegroundNow());
    }
    static void DrawText(wxGrid& grid, wxDC& dc, const wxRect& rect, const wxString& text, int left) {
        wxRect textRect = rect;
        textRect.x += left;
        textRect.width -= left;
        // Nothing is drawn once the left offset uses up the whole cell.
        if (textRect.width <= 0) return;
        grid.DrawTextRectangle(dc, text, textRect, wxALIGN_LEFT, wxALIGN_CENTRE);
    }
};

// The number with its country's flag in front.
class CFlagCellRenderer : public CTextCellRenderer {
  public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override {
        DrawBackground(grid, attr, dc, rect, isSelected);
        auto* owner = dynamic_cast<CBCGPGridCtrlEx*>(&grid);
        // A row past the table's count gets the background only.
        if (!owner || row >= owner->Table()->GetNumberRows()) return;
        SetColours(grid, attr, dc, isSelected);
        const wxBitmap& flag = owner->FlagImage(owner->Table()->Row(row).countryNo);
        int left = CBCGPGridCtrlEx::kFlagLeft;
        // A country with no flag bitmap leaves no gap: the text starts at kFlagLeft.
        if (flag.IsOk()) {
            dc.DrawBitmap(flag, rect.x + left, rect.y + (rect.height - kFlagSize) / 2, true);
            left += kFlagSize + CBCGPGridCtrlEx::kFlagTextGap;
        }
        DrawText(grid, dc, rect, grid.GetCellValue(row, col), left);
    }
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override {
        wxSize size = wxGridCellStringRenderer::GetBestSize(grid, attr, dc, row, col);
        // Adds the same room Draw gives the flag, so a size fitted to the content leaves the
        // number in view.
        size.x += CBCGPGridCtrlEx::kFlagLeft + kFlagSize + CBCGPGridCtrlEx::kFlagTextGap;
        return size;
    }
    wxGridCellRenderer* Clone() const override { return new CFlagCellRenderer; }
};

// The page address as a link; an empty address is a plain empty cell.
class CLinkCellRenderer : public CTextCellRenderer {
  public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override {
        DrawBackground(grid, attr, dc, rect, isSelected);
        const wxString text = grid.GetCellValue(row, col);
        if (text.empty()) return;
        SetColours(grid, attr, dc, isSelected);
        // Unselected links take the style's link colour, or the system's hot-light colour when the
        // palette has none; selected ones keep the selection text colour.
        if (!isSelected) {
            const wxColour link = GetUIStylePalette(g_AppContext.uiStyle).link;
            dc.SetTextForeground(link.IsOk() ? link : wxSystemSettings::GetColour(wxSYS_COLOUR_HOTLIGHT));
        }
        wxFont font = dc.GetFont();
        font.SetUnderlined(true);
        dc.SetFont(font);
        // The 2-pixel offset matches the one HitLink checks.
        DrawText(grid, dc, rect, text, 2);
    }
    wxGridCellRenderer* Clone() const override { return new CLinkCellRenderer; }
};

// Every header cell (column, row, corner) draws its edges in the style's line colour: the stock
// renderers draw them white, which glares in a dark style. Each cell draws its right and bottom edge,
// so the lines meet as in the grid. The label is drawn as the stock renderer draws it.
template <class HeaderKind>
class CHeaderRenderer final : public HeaderKind {
  public:
    void DrawBorder(const wxGrid& grid, wxDC& dc, wxRect& rect) const override {
        const auto* owner = dynamic_cast<const CBCGPGridCtrlEx*>(&grid);
        const wxColour colour = owner && owner->LabelLineColour().IsOk()
                                    ? owner->LabelLineColour()
                                    : wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW);
        wxDCPenChanger pen(dc, wxPen(colour));
        // Each line runs one pixel past the corner, so the right and bottom edges meet.
        dc.DrawLine(rect.GetRight(), rect.GetTop(), rect.GetRight(), rect.GetBottom() + 1);
        dc.DrawLine(rect.GetLeft(), rect.GetBottom(), rect.GetRight() + 1, rect.GetBottom());
        // The label keeps the place the stock border leaves it.
        rect.Deflate(2);
    }
};

// One renderer of each header kind serves every column and every row.
class CGridAttrProvider : public wxGridCellAttrProvider {
  public:
    const wxGridColumnHeaderRenderer& GetColumnHeaderRenderer(int) override { return column_; }
    const wxGridRowHeaderRenderer& GetRowHeaderRenderer(int) override { return row_; }
    const wxGridCornerHeaderRenderer& GetCornerRenderer() override { return corner_; }

  private:
    CHeaderRenderer<wxGridColumnHeaderRenderer> column_;
    CHeaderRenderer<wxGridRowHeaderRenderer> row_;
    CHeaderRenderer<wxGridCornerHeaderRenderer> corner_;
};

}  // namespace

CPhoneGridTable::CPhoneGridTable() {
    // Sets up slot 0 of the address and name lists before any row arrives.
    Clear();
}

wxString CPhoneGridTable::GetValue(int row, int col) {
    if (row < 0 || row >= GetNumberRows()) return wxString();
    switch (col) {
        case kPhone: return wxString::FromUTF8(rows_[row].phone);
        case kCountry: return countryNames_[rows_[row].countryIndex];
        case kUrl:
            return wxString::FromUTF8(urls_[rows_[row].urlIndex].str());
        default: return wxString();
    }
}

bool CPhoneGridTable::IsEmptyCell(int row, int col) {
    if (row < 0 || row >= GetNumberRows()) return true;
    switch (col) {
        case kPhone: return rows_[row].phone.empty();
        // Index 0 in either list is the empty entry, so an index of 0 means an empty cell.
        case kCountry: return rows_[row].countryIndex == 0;
        case kUrl: return rows_[row].urlIndex == 0;
        default: return true;
    }
}

wxString CPhoneGridTable::GetColLabelValue(int col) {
    return col >= 0 && col < kColumnCount ? wxString(kColumnLabels[col]) : wxString();
}

void CPhoneGridTable::Append(const STRUCT_PHONE_ADD& record) {
    STRUCT_GRID_ROW row;
    row.phone = record.phone;
    row.countryNo = static_cast<int16_t>(record.countryNo);
    if (!record.url.empty()) {
        // Only equal addresses in a row are shared, since just the last entry is compared; the
        // size check keeps slot 0 out of that comparison. Example: addresses A, A, B, A give the
        // list [empty, A, B, A] and indexes 1, 1, 2, 3.
        if (urls_.size() == 1 || !(urls_.back() == record.url)) urls_.push_back(record.url);
        row.urlIndex = static_cast<uint32_t>(urls_.size() - 1);
    }
    if (!record.country.empty()) {
        auto it = countryIndex_.find(record.country.str());
        // Names stop at 0xFFFF entries so the 16-bit index cannot overflow; a new country beyond
        // that keeps index 0 and shows empty.
        if (it == countryIndex_.end() && countryNames_.size() < 0xFFFF) {
            countryNames_.push_back(wxString::FromUTF8(record.country.str()));
            it = countryIndex_.emplace(record.country.str(), static_cast<uint16_t>(countryNames_.size() - 1))
                     .first;
        }
        if (it != countryIndex_.end()) row.countryIndex = it->second;
    }
    rows_.push_back(std::move(row));
}

// Drops every row whose flag in `remove` is set, keeps the rest in order and returns how many
// went; rows past the end of `remove` stay.
int CPhoneGridTable::RemoveMarked(const std::vector<char>& remove) {
    // The addresses are gathered afresh from the rows that stay, so a removed page's address goes.
    std::vector<CSharedText> urls(1);
    uint32_t lastOld = 0;
    size_t kept = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (i < remove.size() && remove[i]) continue;
        STRUCT_GRID_ROW& row = rows_[i];
        if (row.urlIndex != 0) {
            // Kept rows that shared one old index in a run share one new index. Example: rows with
            // indexes 1, 1, 2 and the middle one removed give the list [empty, A, B] with indexes
            // 1 and 2.
            if (row.urlIndex != lastOld || urls.size() == 1) urls.push_back(urls_[row.urlIndex]);
            lastOld = row.urlIndex;
            row.urlIndex = static_cast<uint32_t>(urls.size() - 1);
        }
        // Compacts in place: each kept row moves down to the next free slot.
        if (kept != i) rows_[kept] = std::move(row);
        ++kept;
    }
    const int removed = static_cast<int>(rows_.size() - kept);
    rows_.resize(kept);
    // Gives back the memory of a large removal.
    rows_.shrink_to_fit();
    urls_ = std::move(urls);
    return removed;
}

void CPhoneGridTable::Clear() {
    // Swapping with an empty deque releases the old rows' storage along with them.
    std::deque<STRUCT_GRID_ROW>().swap(rows_);
    // Slot 0 stays as the empty entry the indexes rely on.
    urls_.assign(1, CSharedText());
    countryNames_.assign(1, wxString());
    countryIndex_.clear();
}

CBCGPGridCtrlEx::~CBCGPGridCtrlEx() {
    g_vecGrids.erase(std::remove(g_vecGrids.begin(), g_vecGrids.end(), this), g_vecGrids.end());
}

bool CBCGPGridCtrlEx::Create(wxWindow* parent, wxWindowID id) {
    // wxWANTS_CHARS lets the grid receive every key, Tab included.
    if (!wxGrid::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxBORDER_SUNKEN, "phoneGrid"))
        return false;

    // Consolas where it exists; elsewhere the system's monospaced face, 12 pixels high.
    wxFontInfo fontInfo(wxSize(0, 12));
    fontInfo.Family(wxFONTFAMILY_TELETYPE);
    if (wxFontEnumerator::IsValidFacename("Consolas")) fontInfo.FaceName("Consolas");
    // Also used by HitLink to measure an address's width.
    font = wxFont(fontInfo);
    SetFont(font);
    SetDefaultCellFont(font);

    table_ = new CPhoneGridTable;
    table_->SetAttrProvider(new CGridAttrProvider);
    // The grid takes ownership of the table and selects whole rows only.
    SetTable(table_, true, wxGridSelectRows);
    EnableEditing(false);
    EnableDragRowSize(false);
    EnableDragGridSize(false);
    SetRowLabelSize(kRowHeaderWidth);
    SetColLabelSize(kRowHeight + 2);
    SetDefaultRowSize(kRowHeight, true);
    SetRowLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    SetColLabelAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    // No box is drawn around the current cell.
    SetCellHighlightPenWidth(0);
    SetCellHighlightROPenWidth(0);
    SetMargins(0, 0);
    for (int col = 0; col < CPhoneGridTable::kColumnCount; ++col) SetColSize(col, kColumnWidths[col]);

    // The default renderer covers the Country column; Phone and URL get their own through column
    // attributes.
    SetDefaultRenderer(new CTextCellRenderer);
    auto* flagAttr = new wxGridCellAttr;
    flagAttr->SetRenderer(new CFlagCellRenderer);
    SetColAttr(CPhoneGridTable::kPhone, flagAttr);
    auto* linkAttr = new wxGridCellAttr;
    linkAttr->SetRenderer(new CLinkCellRenderer);
    SetColAttr(CPhoneGridTable::kUrl, linkAttr);

    // The colours of the look on screen; a later switch repaints every grid of g_vecGrids.
    PaintGrid(this, GetUIStylePalette(g_AppContext.uiStyle));

    // Tab leaves the grid rather than walking its cells (the main window leads it on).
    SetTabBehaviour(Tab_Leave);
    // The grid's edge marks the keyboard focus. A window not yet given its size is smaller than
    // that edge, which the toolkit warns about; so the edge comes with the first real size.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        // Runs once: edgeStyled_ stays set after the first size of at least kMinStyledSize in both
        // directions.
        if (edgeStyled_ || event.GetSize().x < kMinStyledSize || event.GetSize().y < kMinStyledSize) return;
        edgeStyled_ = true;
        SetUIStyleClass(this, kGridEdgeClass, true);
    });
    // Focus events arrive on the grid window, not on the outer grid.
    GetGridWindow()->Bind(wxEVT_SET_FOCUS, &CBCGPGridCtrlEx::OnFocusChange, this);
    GetGridWindow()->Bind(wxEVT_KILL_FOCUS, &CBCGPGridCtrlEx::OnFocusChange, this);

    Bind(wxEVT_KEY_DOWN, &CBCGPGridCtrlEx::OnKeyDown, this);
    Bind(wxEVT_GRID_CELL_LEFT_CLICK, &CBCGPGridCtrlEx::OnGridClick, this);
    GetGridWindow()->Bind(wxEVT_MOTION, &CBCGPGridCtrlEx::OnGridMotion, this);
    return true;
}

// An invalid colour makes SelectionBackgroundNow or SelectionForegroundNow fall back to the stock
// selection colours.
void CBCGPGridCtrlEx::SetInactiveSelectionColours(const wxColour& background, const wxColour& text) {
    inactiveSelection_ = background;
    inactiveSelectionText_ = text;
}

void CBCGPGridCtrlEx::SetLabelLineColour(const wxColour& colour) { labelLine_ = colour; }

// Outer height that shows the header and `rows` rows in full: header, rows times row height, a
// horizontal scroll bar's height and the frame. Example: 10 rows of 20 under a 22-pixel header
// give 222 plus scroll bar and frame.
int CBCGPGridCtrlEx::HeightForRows(int rows) const {
    const int edge = GetSize().y - GetClientSize().y;
    const int scrollBar = std::max(0, wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this));
    return GetColLabelSize() + rows * GetDefaultRowSize() + scrollBar + edge;
}

wxColour CBCGPGridCtrlEx::SelectionBackgroundNow() const {
    // With the focus, or with no inactive colour set, the grid's own selection colour.
    if (HasFocus() || !inactiveSelection_.IsOk()) return GetSelectionBackground();
    return inactiveSelection_;
}

wxColour CBCGPGridCtrlEx::SelectionForegroundNow() const {
    if (HasFocus() || !inactiveSelectionText_.IsOk()) return GetSelectionForeground();
    return inactiveSelectionText_;
}

void CBCGPGridCtrlEx::OnFocusChange(wxFocusEvent& event) {
    event.Skip();
    // The focused style class follows the focus of the grid window.
    SetUIStyleClass(this, kFocusedClass, event.GetEventType() == wxEVT_SET_FOCUS);
    // The selection changes colour with the focus.
    GetGridWindow()->Refresh();
}

void CBCGPGridCtrlEx::SetFlagImages(std::vector<wxBitmap> flags) {
    flags_ = std::move(flags);
}

const wxBitmap& CBCGPGridCtrlEx::FlagImage(int index) const {
    // Out-of-range indexes, negative ones included, give the null bitmap, which the flag renderer
    // skips.
    if (index < 0 || index >= static_cast<int>(flags_.size())) return wxNullBitmap;
    return flags_[index];
}

// Compares the table's row count with the count at the last commit and sends the grid one append
// or delete message for the difference. Example: 120 committed and 150 now send 30 appended rows;
// 150 committed and 0 after Clear send 150 deleted from row 0.
void CBCGPGridCtrlEx::CommitRows() {
    const int rows = table_->GetNumberRows();
    if (rows > committedRows_) {
        wxGridTableMessage appended(table_, wxGRIDTABLE_NOTIFY_ROWS_APPENDED, rows - committedRows_);
        ProcessTableMessage(appended);
    } else if (rows < committedRows_) {
        wxGridTableMessage deleted(table_, wxGRIDTABLE_NOTIFY_ROWS_DELETED, rows, committedRows_ - rows);
        ProcessTableMessage(deleted);
    }
    committedRows_ = rows;
    FitRowHeader();
    ForceRefresh();
}

void CBCGPGridCtrlEx::FitRowHeader() {
    // Row numbers are 1-based, so the last one has as many digits as the row count.
    const int digits = static_cast<int>(std::to_string(std::max(table_->GetNumberRows(), 1)).size());
    // Example: 9999 rows give 4 digits and 10000 give 5, so the header is measured again only when
    // that count changes.
    if (digits == fittedDigits_) return;
    fittedDigits_ = digits;
    wxClientDC dc(GetGridRowLabelWindow());
    dc.SetFont(GetLabelFont());
    int widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, dc.GetTextExtent(wxString(digit, digits)).x);
    // Never narrower than kRowHeaderWidth.
    SetRowLabelSize(std::max(kRowHeaderWidth, widest + 2 * kRowHeaderPadding));
}

void CBCGPGridCtrlEx::RemoveAllRows() {
    // The selection goes first, so none is left on rows that no longer exist.
    ClearSelection();
    table_->Clear();
    CommitRows();
}

// One top-and-bottom pair per selected block, both rows included, in the grid's block order.
std::vector<std::pair<int, int>> CBCGPGridCtrlEx::SelectedRanges() const {
    std::vector<std::pair<int, int>> ranges;
    for (const wxGridBlockCoords& block : GetSelectedBlocks()) ranges.emplace_back(block.GetTopRow(), block.GetBottomRow());
    return ranges;
}

bool CBCGPGridCtrlEx::CanCopy() {
    // Without a native window there is nothing to copy from or ask about.
    if (!GetHandle()) return false;
    const std::vector<std::pair<int, int>> ranges = SelectedRanges();
    // With no selected block the content message is shown and nothing is copied.
    if (ranges.empty()) {
        ShowPlainMessageBox(kTooLargeContent, platform::kAppCaption, wxOK, this);
        return false;
    }
    // Only the first block's span is measured: top row 0 with bottom 100 passes, bottom 101 is
    // refused.
    if (ranges.front().second - ranges.front().first > kMaxCopySpan) {
        ShowPlainMessageBox(kTooLargeSelection, platform::kAppCaption, wxOK, this);
        return false;
    }
    return true;
}

void CBCGPGridCtrlEx::CopySelection() {
    // Marking rows first copies each row once even when blocks overlap, and in row order rather
    // than block order.
    std::vector<char> selected(table_->GetNumberRows(), 0);
    for (const auto& [top, bottom] : SelectedRanges())
        for (int row = std::max(top, 0); row <= bottom && row < static_cast<int>(selected.size()); ++row)
            selected[row] = 1;
    wxString text;
    for (size_t row = 0; row < selected.size(); ++row) {
        if (!selected[row]) continue;
        for (int col = 0; col < CPhoneGridTable::kColumnCount; ++col) {
            if (col) text += '\t';
            text += table_->GetValue(static_cast<int>(row), col);
        }
        text += '\n';
    }
    // Nothing reaches the clipboard when no row was marked or the clipboard cannot be opened.
    if (text.empty() || !wxTheClipboard->Open()) return;
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
}

void CBCGPGridCtrlEx::OnKeyDown(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Ctrl+C and Delete end here: the stock grid would copy without the size check, or clear cells.
    if (event.ControlDown() && (key == 'C' || key == 'c')) {
        if (CanCopy()) CopySelection();
        return;
    }
    if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) {
        DeleteSelected();
        return;
    }
    // Ctrl+A selects every row and still passes the key on.
    if (event.ControlDown() && (key == 'A' || key == 'a')) SelectAll();
    event.Skip();
}

wxRect CBCGPGridCtrlEx::CellScreenRect(int row, int col) const {
    wxRect rect = CellToRect(row, col);
    // The cell's rectangle moves from grid coordinates to the scrolled grid window, then to the
    // screen.
    rect.SetPosition(GetGridWindow()->ClientToScreen(CalcScrolledPosition(rect.GetPosition())));
    return rect;
}

// True when `pos`, in grid-window coordinates, lies over the drawn text of a non-empty address in
// the URL column; the row then goes to `row`.
bool CBCGPGridCtrlEx::HitLink(const wxPoint& pos, int* row) const {
    int x = 0, y = 0;
    CalcUnscrolledPosition(pos.x, pos.y, &x, &y);
    const int r = YToRow(y);
    if (r < 0 || XToCol(x) != CPhoneGridTable::kUrl || r >= table_->GetNumberRows()) return false;
    const std::string& url = table_->Url(r);
    if (url.empty()) return false;
    const wxRect cell = CellToRect(r, CPhoneGridTable::kUrl);
    wxClientDC dc(GetGridWindow());
    dc.SetFont(font);
    const int textWidth = dc.GetTextExtent(wxString::FromUTF8(url)).x;
    // Only the text's width counts, from the 2-pixel offset to its end or the cell's right side,
    // whichever comes first; the blank part of the cell is no link.
    if (x < cell.x + 2 || x > cell.x + 2 + std::min(textWidth, cell.width - 2)) return false;
    *row = r;
    return true;
}

void CBCGPGridCtrlEx::OnGridClick(wxGridEvent& event) {
    event.Skip();  // the click also selects the row
    if (event.GetCol() != CPhoneGridTable::kUrl) return;
    // The mouse position now, since the grid event names only the cell; the hit row must also
    // match the event's row.
    const wxPoint pos = GetGridWindow()->ScreenToClient(wxGetMousePosition());
    int row = -1;
    if (!HitLink(pos, &row) || row != event.GetRow()) return;
    // Only http and https addresses are opened; anything else from a page is ignored.
    platform::OpenWebPage(table_->Url(row));
}

void CBCGPGridCtrlEx::OnGridMotion(wxMouseEvent& event) {
    event.Skip();
    int row = -1;
    // Hand cursor over link text, the default cursor elsewhere.
    GetGridWindow()->SetCursor(HitLink(event.GetPosition(), &row) ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
}

void CBCGPGridCtrlEmailWeb::DeleteSelected() {
    // Asks first: nothing selected shows a notice, and any answer but Yes leaves the rows as they
    // are.
    const std::vector<std::pair<int, int>> ranges = SelectedRanges();
    if (ranges.empty()) {
        ShowStyledMessageBox(kSelectOnePhone, wxOK, this);
        return;
    }
    if (ShowStyledMessageBox(kConfirmDelete, wxYES_NO, this) != wxYES) return;

    const int rows = table_->GetNumberRows();
    std::vector<char> remove(rows, 0);
    for (const auto& [top, bottom] : ranges) {
        for (int row = std::max(top, 0); row <= bottom && row < rows; ++row) {
            // A row inside overlapping blocks is removed from the phone map only once.
            if (remove[row]) continue;
            remove[row] = 1;
            g_PhoneMap.Remove(table_->Row(row).phone);
        }
    }
    // All marked rows go at once, so no removal shifts the rows another range still points at.
    ClearSelection();
    table_->RemoveMarked(remove);
    CommitRows();
}
