/*
 * Wraps each base tetrahedral-solid edit so that the builder's provenance records follow it. Impl
 * only holds the solid and builder references that the overrides need. Each override runs the base
 * edit first, then feeds the returned info to the builder, then returns that info unchanged. If
 * the base edit throws, no replay happens. The index-based edge collapse also checks, after its
 * replay, that both merged vertices ended up isolated.
 */
#include <background/background_solid_modifier.hpp>

#include <openorvane/basic/exception.hpp>

#include <background/background_solid.hpp>

namespace orvane
{
    namespace internal
    {
        // Holds references only: the solid and the builder passed to the constructor must outlive
        // this modifier.
        class BackgroundSolidModifier::Impl
        {
        public:
            Impl( BackgroundSolid& solid_in, BackgroundSolidBuilder& builder_in )
                : solid( solid_in ), builder( builder_in )
            {
            }

            BackgroundSolid& solid;
            BackgroundSolidBuilder& builder;
        };

        // The base gets the same solid and builder, and impl_ keeps its own references for the
        // replay calls in the overrides below.
        BackgroundSolidModifier::BackgroundSolidModifier(
            BackgroundSolid& solid, BackgroundSolidBuilder& builder )
            : TetrahedralSolidModifier( solid, builder ),
              impl_( std::make_unique< Impl >( solid, builder ) )
        {
        }

        BackgroundSolidModifier::~BackgroundSolidModifier() = default;

        SolidSplitTetrahedronInfo BackgroundSolidModifier::split_tetrahedron(
            index_t tetrahedron, Point< 3 > point )
        {
            auto info =
                TetrahedralSolidModifier::split_tetrahedron( tetrahedron, point );
            // The builder update reads the info returned by the base split, so it can only run
            // after that split; a throwing split skips it.
            impl_->builder.update_after_split( info );
            return info;
        }

        SolidSplitFacetInfo BackgroundSolidModifier::split_facet(
            const PolyhedronFacet& facet, Point< 3 > point )
        {
            auto info = TetrahedralSolidModifier::split_facet( facet, point );
            impl_->builder.update_after_split( info );
            return info;
        }

        SolidSplitEdgeInfo BackgroundSolidModifier::split_edge(
            const PolyhedronFacetEdge& edge, Point< 3 > point )
        {
            auto info = TetrahedralSolidModifier::split_edge( edge, point );
            // Edge splits use their own builder update, not the one shared by the tetrahedron and
            // facet splits.
            impl_->builder.update_after_split_edge( info );
            return info;
        }

        SolidSplitEdgeInfo BackgroundSolidModifier::split_edge(
            index_t edge, Point< 3 > point )
        {
            auto info = TetrahedralSolidModifier::split_edge( edge, point );
            impl_->builder.update_after_split_edge( info );
            return info;
        }

        SolidCollapseEdgeInfo BackgroundSolidModifier::collapse_edge(
            index_t edge, Point< 3 > point )
        {
            auto info = TetrahedralSolidModifier::collapse_edge( edge, point );
            // Replayed before the check: a collapse that went wrong is still
            // made, and its new elements must not lose their provenance.
            impl_->builder.update_after_collapse_edge( info );
            const auto& solid = impl_->solid;
            // Both merged vertices must be left without any polyhedron; the first one still in use
            // throws, after the collapse and its replay have already been made.
            for( const auto merged : { info.merged_vertices.at( 0 ),
                     info.merged_vertices.at( 1 ) } )
            {
                if( !solid.is_vertex_isolated( merged ) )
                {
                    throw OpenOrvaneException{ "This edge collapse has provoked "
                                               "validity issue in "
                                               "TetrahedralSolid" };
                }
            }
            return info;
        }

        SolidCollapseEdgeInfo BackgroundSolidModifier::collapse_edge(
            const PolyhedronFacetEdge& edge, Point< 3 > point )
        {
            auto info = TetrahedralSolidModifier::collapse_edge( edge, point );
            // Unlike the index overload, this overload replays the collapse but does not check
            // whether the merged vertices are isolated.
            impl_->builder.update_after_collapse_edge( info );
            return info;
        }

        SolidSwapFacetInfo BackgroundSolidModifier::swap_facet(
            const PolyhedronFacet& facet )
        {
            auto info = TetrahedralSolidModifier::swap_facet( facet );
            // Every created tetrahedron is paired with every replaced one: with 2 old and 3 new
            // tetrahedra this makes 6 update_macro_block_ids calls.
            for( const auto created : info.new_tetrahedra )
            {
                for( const auto replaced : info.old_tetrahedra )
                {
                    impl_->builder.update_macro_block_ids( { created, replaced } );
                }
            }
            return info;
        }

        SolidSwapEdgeInfo BackgroundSolidModifier::swap_edge(
            const PolyhedronFacetEdge& edge, index_t apex )
        {
            auto info = TetrahedralSolidModifier::swap_edge( edge, apex );
            // Loops in the opposite order to swap_facet but passes the same (created, replaced)
            // pairs to the builder.
            for( const auto replaced : info.old_tetrahedra )
            {
                for( const auto created : info.new_tetrahedra )
                {
                    impl_->builder.update_macro_block_ids( { created, replaced } );
                }
            }
            return info;
        }

        SolidCleanInfo BackgroundSolidModifier::clean()
        {
            auto info = TetrahedralSolidModifier::clean();
            // The element search is rebuilt from the solid only after the base clean, so it
            // reflects the cleaned state.
            impl_->builder.update_element_search( impl_->solid );
            return info;
        }
    } // namespace internal
} // namespace orvane
