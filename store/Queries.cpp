/*
 * Builds the query texts that vary by group position or model name, the position as decimal digits
 * and the name as a quoted literal.
 */
#include "store/Queries.h"

namespace stervan::store {

// N: the group position's digits, "-" before them when it is negative.
QString modelsQuery(qint32 groupPosition) {
    return QStringLiteral("select * from Stervan where district=") +
           QString::number(groupPosition) + QStringLiteral(" order by name");
}

QString pathQuery(qint32 groupPosition) {
    return QStringLiteral("select path from Stervan where district=") +
           QString::number(groupPosition) + QStringLiteral(" order by name");
}

QString modelNamedQuery(qint32 groupPosition, const QString& name) {
    QString quoted = name;
    // A bare quote would end the literal early: O'Hara is sent as 'O''Hara', which the engine
    // reads back as O'Hara.
    quoted.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("select Name from Stervan where District=") +
           QString::number(groupPosition) + QStringLiteral(" and Name='") + quoted +
           QStringLiteral("'");
}

}  // namespace stervan::store
