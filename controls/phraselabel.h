// The phrase label: a transparent box of wrapped, centred text with "&" mnemonics, at any point size.
#pragma once

#include "phrases/colors.h"

#include <QList>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <QWidget>

// A caption with its "&" marks taken out: "&x" underlines x, "&&" stands for one "&".
struct MnemonicText
{
    QString text;
    QList<int> underlined; // indexes into text
};
MnemonicText stripMnemonics(const QString &caption);

class TPhraseLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(QString fontName READ fontName WRITE setFontName)
    Q_PROPERTY(bool bold READ bold WRITE setBold)
    Q_PROPERTY(int fontSize READ fontSize WRITE setFontSize)
public:
    explicit TPhraseLabel(QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption); // repaints only when the text changed

    QString fontName() const { return m_fontName; }
    void setFontName(const QString &name);
    bool bold() const { return m_bold; }
    void setBold(bool bold);

    // Size in points. A size below zero is a height in pixels; zero is the size of the widget's own font.
    int fontSize() const { return m_fontSize; }
    void setFontSize(int points);

    TColor color() const { return m_color; }
    void setColor(TColor color);

    // The font the text is drawn in now.
    QFont drawFont() const;

signals:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Lays the text out again for the current caption, font and width, and repaints what the text covered
    // before together with what it covers now: a tick that changes the size repaints the text, not the box.
    void relayout();

    std::unique_ptr<QTextLayout> m_layout;
    QRect m_inkRect; // what the laid-out text covers, in the label's coordinates
    QString m_caption;
    QString m_fontName = QStringLiteral("Times New Roman");
    bool m_bold = true;
    int m_fontSize = 10;
    TColor m_color = clBlack;
};
