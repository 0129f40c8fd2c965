/*
 * Implements the moves and count of ProblematicElements and builds
 * BRepExplicitModelerRemainingException. Its main constructor moves the model and mappings in,
 * then converts the corner, line and surface lists through the matching element mapping into
 * component elements. A second constructor takes over a thrown exception's model, mappings and
 * converted elements and extends its message. Moves clear the source's maps, so a moved-from
 * record is left as three empty maps.
 */
#include <explicit/problematic_elements.hpp>

#include <absl/strings/str_cat.h>

namespace
{
    using orvane::internal::ProblematicElements;

    // Appends, for each input element, every output element the mapping gives it to the list of
    // that output's mesh. An element mapped to two outputs yields two entries. Target lists are
    // only appended to.
    void convert_elements( const ProblematicElements::ElementLists& source,
        ProblematicElements::ElementLists& target,
        const orvane::ElementsMapping& mapping )
    {
        for( const auto& [mesh, elements] : source )
        {
            for( const auto element : elements )
            {
                // at() throws std::out_of_range for an unknown element.
                for( const auto& output :
                    mapping.in2out().at( orvane::MeshElement{ mesh, element } ) )
                {
                    target[output.mesh_id].push_back( output.element );
                }
            }
        }
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        ProblematicElements::ProblematicElements( ProblematicElements&& other ) noexcept
            : surfaces( std::move( other.surfaces ) ),
              lines( std::move( other.lines ) ),
              corners( std::move( other.corners ) )
        {
            // A moved-from hash map is only left valid, not necessarily empty; clearing gives the
            // empty state the header promises.
            other.surfaces.clear();
            other.lines.clear();
            other.corners.clear();
        }

        ProblematicElements& ProblematicElements::operator=(
            ProblematicElements&& other ) noexcept
        {
            // On self-move, the clears below would wipe the maps just moved onto themselves.
            if( this != &other )
            {
                surfaces = std::move( other.surfaces );
                lines = std::move( other.lines );
                corners = std::move( other.corners );
                other.surfaces.clear();
                other.lines.clear();
                other.corners.clear();
            }
            return *this;
        }

        ProblematicElements::~ProblematicElements() = default;

        int ProblematicElements::count() const
        {
            std::size_t total{ 0 };
            // Repeated indices each count: a line list {4, 4} plus a surface list {0, 1, 2} gives
            // 5.
            for( const auto* lists : { &surfaces, &lines, &corners } )
            {
                for( const auto& entry : *lists )
                {
                    total += entry.second.size();
                }
            }
            return static_cast< int >( total );
        }
    } // namespace internal

    BRepExplicitModelerRemainingException::BRepExplicitModelerRemainingException(
        BRep&& model,
        ModelMappings&& model_mappings,
        const internal::ProblematicElements& elements )
        : OpenOrvaneException{ OpenOrvaneException::no_stack,
              "[BRepExplicitModeler::build] There are remaining elements "
              "(polygons and/or edges) that are still invalid (intersecting "
              "other elements)." },
          brep( std::move( model ) ),
          mappings( std::move( model_mappings ) )
    {
        // Reads the moved-in member, since the model_mappings parameter was emptied in the
        // initializer list; an unknown element throws out of this constructor.
        convert_elements( elements.corners, remaining.corners,
            mappings.mesh_elements_mapping.corners );
        convert_elements(
            elements.lines, remaining.lines, mappings.mesh_elements_mapping.lines );
        convert_elements( elements.surfaces, remaining.surfaces,
            mappings.mesh_elements_mapping.surfaces );
    }

    // The old message comes first and the context follows with no separator, so any spacing must
    // be in `context`.
    BRepExplicitModelerRemainingException::BRepExplicitModelerRemainingException(
        BRepExplicitModelerRemainingException&& other, std::string_view context )
        : OpenOrvaneException{ OpenOrvaneException::no_stack,
              absl::StrCat( other.what(), absl::string_view{ context.data(), context.size() } )
                  .c_str() },
          brep( std::move( other.brep ) ),
          mappings( std::move( other.mappings ) ),
          remaining( std::move( other.remaining ) )
    {
    }

    BRepExplicitModelerRemainingException::BRepExplicitModelerRemainingException(
        BRepExplicitModelerRemainingException&& ) noexcept = default;

    BRepExplicitModelerRemainingException::~BRepExplicitModelerRemainingException() =
        default;
} // namespace orvane
